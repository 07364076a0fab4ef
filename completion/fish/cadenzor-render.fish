# fish completion for cadenzor-render: every option, the formats that -o takes, the values of the options that take few, and scores.
# The files under the word being completed whose extension is one of $argv (in any case), and the directories.
function __cadenzor_files_ending
    set -l pattern '\.('(string join '|' -- $argv)')$'
    for file in (commandline -ct)*
        if test -d $file
            echo $file/
        else if string match -qir -- $pattern $file
            echo $file
        end
    end
end
complete -c cadenzor-render -f -a '(__cadenzor_files_ending cdz)'
complete -c cadenzor-render -s h -l help -d 'print the help and exit'
complete -c cadenzor-render -l version -d 'print the version and exit'
complete -c cadenzor-render -s o -l output -r -f -d 'render into FILE, in the format of its extension' -a '(__cadenzor_files_ending wav flac ogg aiff aif mp3 mid midi svg)'
complete -c cadenzor-render -l events -r -f -d 'write the compiled score as JSON into FILE' -a '(__cadenzor_files_ending json)'
complete -c cadenzor-render -s j -l jobs -x -d 'render on N threads'
complete -c cadenzor-render -l check -d 'compile only and write nothing'
complete -c cadenzor-render -s p -l piano -d 'initial decay 6, so that notes fade'
complete -c cadenzor-render -l organ -d "ignore the score's level and decay commands"
complete -c cadenzor-render -l from -x -d 'start at bar N or at part Pnn'
complete -c cadenzor-render -l to -x -d 'stop after bar N or part Pnn'
complete -c cadenzor-render -l solo -x -a '1 2 3 4 5' -d 'hear only voice V'
complete -c cadenzor-render -l mute -x -a '1 2 3 4 5' -d 'leave voice V out'
complete -c cadenzor-render -l stems -x -a '(__fish_complete_directories)' -d 'write each voice heard alone into DIR'
complete -c cadenzor-render -l stems-format -x -a 'wav flac ogg aiff aif mp3' -d "the stems' format by extension"
complete -c cadenzor-render -l gain -x -d 'change the level by DB decibels'
complete -c cadenzor-render -l normalize -d 'raise the level until the loudest sample reaches full scale'
complete -c cadenzor-render -l fade -x -d 'fade out to silence over the last MS milliseconds'
complete -c cadenzor-render -s W -x -d 'turn a warning off (no-NAME) or on (NAME), or make warnings errors (error, error=NAME)' -a '(cadenzor-render --help 2>/dev/null | string match -r "NAME is .*" | string replace "NAME is " "" | string split ", " | string replace -r "(.+)" "\$1\nno-\$1\nerror=\$1\nno-error=\$1"; echo error)'
complete -c cadenzor-render -s w -d 'show no warnings'
