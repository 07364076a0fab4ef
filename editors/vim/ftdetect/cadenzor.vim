" Cadenzor scores
autocmd BufRead,BufNewFile *.cdz setfiletype cadenzor
