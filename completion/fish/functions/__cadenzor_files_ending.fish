# For the programs' fish completions, which fish loads it for from its
# functions folder when one first calls it.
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
