#!/usr/bin/env bash
# Builds the playground into BUILD_DIR/site (default build-web/site): the core
# compiled to WebAssembly with Emscripten, then the page bundled with esbuild
# from the packages that web/package-lock.json pins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-web}
# Emscripten's optimiser imports acorn, which Debian ships as node-acorn.
export NODE_PATH=/usr/share/nodejs
mkdir -p "$out"
emcmake cmake -S "$root" -B "$out/wasm" -DCMAKE_BUILD_TYPE=Release > "$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$out/wasm" -j "${CADENZOR_JOBS:-6}" > /dev/null
if [ ! -f "$root/web/node_modules/.package-lock.json" ] ||
   [ "$root/web/package-lock.json" -nt "$root/web/node_modules/.package-lock.json" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
node "$root/web/build.mjs" "$out/wasm/web" "$out/site"
