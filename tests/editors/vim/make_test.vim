" :make on scores through the installed compiler plugin and the real
" cadenzor-render found on PATH: the report of an erroneous score becomes one
" quickfix entry at its place, a clean score leaves the list empty, and the
" warning form is read as a warning.
" $CADENZOR_VIMFILES is the installed vimfiles directory.
let &runtimepath = $CADENZOR_VIMFILES . ',' . &runtimepath
filetype plugin on

let s:dir = tempname()
call mkdir(s:dir)

function s:Score(name, lines) abort
  let path = s:dir . '/' . a:name
  call writefile(a:lines, path)
  execute 'edit!' fnameescape(path)
  return path
endfunction

function s:TestError() abort
  " W. is 288 units; the report points just after the duration.
  let path = s:Score('with space.cdz', ['Q 1 2 M', 'W. 3'])
  silent make!
  let entries = getqflist()
  call assert_equal(1, len(entries), string(entries))
  let entry = entries[0]
  call assert_equal(resolve(path), resolve(fnamemodify(bufname(entry.bufnr), ':p')))
  call assert_equal([2, 3, 6, 'e', 1], [entry.lnum, entry.col, entry.nr, entry.type, entry.valid])
  call assert_match('^a duration may be at most 255 units', entry.text)
endfunction

function s:TestErrorAtEnd() abort
  " A V as the last character: the report points just after it.
  call s:Score('end.cdz', ['Q 1 2 V'])
  silent make!
  let entries = getqflist()
  call assert_equal(1, len(entries), string(entries))
  call assert_equal([1, 8, 2], [entries[0].lnum, entries[0].col, entries[0].nr])
endfunction

function s:TestClean() abort
  call s:Score('clean.cdz', ['Q 1 2 M', 'V3 3 4 M'])
  silent make!
  call assert_equal([], getqflist())
endfunction

function s:TestWarningForm() abort
  call s:Score('warned.cdz', ['Q 1'])
  let lines = ['warned.cdz:4:7: warning: a note after R is never heard [-Wunheard]', 'R01 5', '    ^']
  let entries = getqflist({'lines': lines, 'efm': &l:errorformat}).items
  call assert_equal(1, len(entries), string(entries))
  call assert_equal([4, 7, 'w'], [entries[0].lnum, entries[0].col, entries[0].type])
  call assert_equal('a note after R is never heard [-Wunheard]', entries[0].text)
endfunction

function s:TestWerrorAndNotes() abort
  " Under -Werror the warnings are errors without a number; a note follows the report it explains.
  call s:Score('werror.cdz', ['Q 1 2 V2 Q 1 M'])
  silent make! -Werror
  let entries = getqflist()
  call assert_equal([[1, 3, 'e'], [1, 14, 'e']], map(copy(entries), '[v:val.lnum, v:val.col, v:val.type]'), string(entries))
  call assert_match('\[-Werror=uneven-bar\]$', entries[1].text)
  call s:Score('note.cdz', ['Q 1 M/ the end'])
  silent make!
  let entries = getqflist()
  call assert_equal([[1, 6, 'w'], [1, 14, 'e'], [1, 6, 'n']], map(copy(entries), '[v:val.lnum, v:val.col, v:val.type]'), string(entries))
  call assert_match('^the M before it passes over its word', entries[2].text)
endfunction

for s:test in ['s:TestError', 's:TestErrorAtEnd', 's:TestClean', 's:TestWarningForm', 's:TestWerrorAndNotes']
  try
    call call(s:test, [])
  catch
    call add(v:errors, s:test . ': ' . v:exception . ' at ' . v:throwpoint)
  endtry
endfor
call delete(s:dir, 'rf')

if empty(v:errors)
  qall!
endif
call writefile(v:errors, '/dev/stderr')
cquit!
