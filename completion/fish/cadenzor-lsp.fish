# fish completion for cadenzor-lsp: the language server takes only these options, as an editor starts it.
complete -c cadenzor-lsp -f
complete -c cadenzor-lsp -l help -d 'print the help and exit'
complete -c cadenzor-lsp -l version -d 'print the version and exit'
complete -c cadenzor-lsp -l stdio -d 'talk on standard input and output, as always'
