" :make checks the current score with cadenzor-render and fills the quickfix
" list from its reports:
"   song.cdz:2:3: error 6: a duration may be at most 255 units ...
"   song.cdz:4:1: warning: ... [-Wname]
"   song.cdz:4:1: error: ... [-Werror=name]     (a warning under -Werror)
"   song.cdz:2:1: note: ...                      (a hint to the report before it)
" Each report is followed by the score's line and a caret, which are skipped.
" :make -Werror passes the option on.
if exists('current_compiler')
  finish
endif
let current_compiler = 'cadenzor'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=cadenzor-render\ --check\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror\ %n:\ %m,
                       \%f:%l:%c:\ %trror:\ %m,
                       \%f:%l:%c:\ %tarning:\ %m,
                       \%f:%l:%c:\ %tote:\ %m,
                       \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
