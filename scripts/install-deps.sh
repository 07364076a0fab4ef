#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need, when
# any is missing: with apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libsdl2-dev libpulse-dev libsndfile1-dev libcli11-dev libsmf-dev nlohmann-json3-dev
  timidity freepats python3 chromium
  sox libsox-fmt-mp3
  pulseaudio pulseaudio-utils libasound2-plugins
  emscripten node-acorn chromium
  vim-nox unzip
  zsh fish
  neovim
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node and npm build and test the playground and the editor extension; any installation of them will do.
command -v node > /dev/null && command -v npm > /dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
