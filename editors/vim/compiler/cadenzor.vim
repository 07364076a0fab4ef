" :make checks the current score with cadenzor-render and fills the quickfix
" list from its reports:
"   song.cdz:2:3: error 6: a duration may be at most 255 units ...
"   song.cdz:4:1: warning: ... [-Wname]
" Each report is followed by the score's line and a caret, which are skipped.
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
                       \%f:%l:%c:\ %tarning:\ %m,
                       \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
