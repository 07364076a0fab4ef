" Cadenzor scores: comments, and :make checks the score.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal commentstring=/\ %s comments=:/
compiler cadenzor

let b:undo_ftplugin = 'setlocal commentstring< comments< makeprg< errorformat<'
