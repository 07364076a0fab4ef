#!/bin/sh
# run.sh SCRIPT: runs one Vim test script in headless Vim with no user
# configuration; the script reports its failures on standard error.
command -v vim > /dev/null || { echo "vim is not installed: skipping this Vim test"; exit 77; }
PATH=$CADENZOR_BIN:$PATH exec vim -N -u NONE -i NONE -n -Es -S "$1" < /dev/null
