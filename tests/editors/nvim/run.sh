#!/bin/sh
# run.sh SCRIPT: runs one Lua test script in headless Neovim with no user
# configuration; the script reports its failures on standard error.
command -v nvim > /dev/null || { echo "nvim is not installed: skipping this Neovim test"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
export CADENZOR_LIVE="${CADENZOR_LIVE:-$here/../fake-live.py}"
export CADENZOR_CONTROL_LOG="${TMPDIR:-/tmp}/cadenzor-nvim-control-$$"
nvim --headless --clean -n -c "luafile $1" < /dev/null
status=$?
rm -f "$CADENZOR_CONTROL_LOG"
exit $status
