# fish completion for cadenzor-live: its options, then a score.
complete -c cadenzor-live -f -a '(__cadenzor_files_ending cdz)'
complete -c cadenzor-live -s h -l help -d 'print the help and exit'
complete -c cadenzor-live -l version -d 'print the version and exit'
complete -c cadenzor-live -l from -x -d 'start at bar BAR, or where part Pnn first plays'
complete -c cadenzor-live -l to -x -d 'stop after bar BAR'
complete -c cadenzor-live -l watch -d 'compile the score again whenever it is saved'
complete -c cadenzor-live -l loop -d 'play the range again and again'
complete -c cadenzor-live -l tempo -x -d 'play at PERCENT of the written tempo, at the same pitch'
complete -c cadenzor-live -l positions -r -d 'write where the sound stands as JSON lines'
complete -c cadenzor-live -l control -r -d 'read commands as JSON lines'
complete -c cadenzor-live -s p -l piano -d 'initial decay 6, so that notes fade'
complete -c cadenzor-live -l organ -d "ignore the score's level and decay commands"
