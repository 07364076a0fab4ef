#!/bin/sh
# run.sh SCRIPT: runs one Lua test script in headless Neovim with no user
# configuration; the script reports its failures on standard error. Without
# CADENZOR_LIVE the player is the stand-in that speaks its protocol; with it,
# the real player plays to SDL's disk driver, and a player without its
# positions output skips the test.
command -v nvim > /dev/null || { echo "nvim is not installed: skipping this Neovim test"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -n "$CADENZOR_LIVE" ]; then
  "$CADENZOR_LIVE" --help 2>&1 | grep -q -- --positions ||
    { echo "$CADENZOR_LIVE has no --positions: skipping this Neovim test"; exit 77; }
else
  export CADENZOR_LIVE="$here/../fake-live.py"
fi
export CADENZOR_CONTROL_LOG="$scratch/control"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/frames.raw"
nvim --headless --clean -n -c "luafile $1" < /dev/null
