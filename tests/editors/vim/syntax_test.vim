" The installed Vim files, run headless: the score file type with its
" settings, the groups under chosen characters, and no refused character
" anywhere in the example scores (which all compile).
" $CADENZOR_VIMFILES is the installed vimfiles directory, $CADENZOR_CASES the
" file of cases, $CADENZOR_EXAMPLES the directory of example scores.
let &runtimepath = $CADENZOR_VIMFILES . ',' . &runtimepath
filetype plugin on
syntax on

let s:legend = {
      \ 'n': 'cadenzorNote', 'a': 'cadenzorAccidental', 't': 'cadenzorArticulation',
      \ 'r': 'cadenzorRest', 'o': 'cadenzorMode', 'd': 'cadenzorDuration',
      \ 'c': 'cadenzorCommand', 'b': 'cadenzorBar', 'w': 'cadenzorBarWord',
      \ 'p': 'cadenzorPart', 'R': 'cadenzorReplay', 'i': 'cadenzorPartId',
      \ 'x': 'cadenzorRepeat', '/': 'cadenzorComment', 'T': 'cadenzorTodo', '-': '',
      \ '9': '=Number', 'E': '=Error'}

" The name of the item at a column of line 1, or with '=' in front of the
" wanted name, the highlight group that the item links to.
function s:GroupAt(column, wanted) abort
  let name = synIDattr(synID(1, a:column, 1), 'name')
  return a:wanted =~# '^=' ? '=' . get(hlget(name), 0, {'linksto': ''}).linksto : name
endfunction

function s:TestFileType() abort
  execute 'edit' fnameescape(tempname() . '.cdz')
  call assert_equal('cadenzor', &filetype)
  call assert_equal('cadenzor', b:current_syntax)
  call assert_equal('/ %s', &commentstring)
  call assert_match('^cadenzor-render --check ', &makeprg)
endfunction

" An id's second digit may follow a line break, which the compiler passes over.
function s:TestIdOverALineBreak() abort
  call setline(1, ['P0', '1 R0', '1'])
  for [line, column] in [[1, 2], [2, 1], [2, 4], [3, 1]]
    call assert_equal('cadenzorPartId', synIDattr(synID(line, column, 1), 'name'), line . ':' . column)
  endfor
  %delete _
endfunction

function s:TestCases() abort
  let lines = filter(readfile($CADENZOR_CASES), 'v:val !~# "^#" && v:val !=# ""')
  call assert_true(len(lines) > 0 && len(lines) % 2 == 0, 'cases come in pairs')
  for i in range(0, len(lines) - 2, 2)
    let [text, wanted] = [lines[i], lines[i + 1]]
    call setline(1, text)
    for column in range(1, strlen(wanted))
      let key = wanted[column - 1]
      if key ==# ' '
        continue
      endif
      let want = s:legend[key]
      let got = s:GroupAt(column, want)
      if got !=# want
        call add(v:errors, printf('%s, column %d (%s): %s, wanted %s',
              \ text, column, text[column - 1], string(got), string(want)))
      endif
    endfor
  endfor
endfunction

function s:TestExamplesClean() abort
  let scores = glob($CADENZOR_EXAMPLES . '/*.cdz', 0, 1)
  call assert_true(len(scores) > 0, 'no example scores')
  for score in scores
    execute 'edit!' fnameescape(score)
    for lnum in range(1, line('$'))
      let text = getline(lnum)
      for column in range(1, strlen(text))
        if synIDattr(synIDtrans(synID(lnum, column, 1)), 'name') ==# 'Error'
          call add(v:errors, printf('%s:%d:%d: marked as refused: %s',
                \ fnamemodify(score, ':t'), lnum, column, text))
          break
        endif
      endfor
    endfor
  endfor
endfunction

for s:test in ['s:TestFileType', 's:TestCases', 's:TestIdOverALineBreak', 's:TestExamplesClean']
  try
    call call(s:test, [])
  catch
    call add(v:errors, s:test . ': ' . v:exception . ' at ' . v:throwpoint)
  endtry
endfor

if empty(v:errors)
  qall!
endif
call writefile(v:errors, '/dev/stderr')
cquit!
