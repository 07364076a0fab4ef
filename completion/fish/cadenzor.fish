# fish completion for cadenzor: one option (-p or -o, also /p and /o), then a score.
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
complete -c cadenzor -f -a '(__cadenzor_files_ending cdz)'
complete -c cadenzor -s p -d 'piano: the initial decay is 6, so notes fade'
complete -c cadenzor -s o -d "organ: the score's level and decay commands are ignored"
