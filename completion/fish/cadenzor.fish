# fish completion for cadenzor: one option (-p or -o, also /p and /o), then a score.
complete -c cadenzor -f -a '(__cadenzor_files_ending cdz)'
complete -c cadenzor -s p -d 'piano: the initial decay is 6, so notes fade'
complete -c cadenzor -s o -d "organ: the score's level and decay commands are ignored"
