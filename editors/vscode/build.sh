#!/usr/bin/env bash
# Packages the extension into OUT/cadenzor-VERSION.vsix (OUT defaults to
# build/vscode at the top of the checkout). The sources are staged in
# OUT/extension with node_modules of their own, installed from the lock file
# and installed again only when the lock file changes.
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
out=${1:-$src/../../build/vscode}
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$out/extension
mkdir -p "$stage"

find "$stage" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
tar -C "$src" --exclude=./node_modules --exclude='*.vsix' -cf - . | tar -C "$stage" -xf -

if ! cmp -s "$src/package-lock.json" "$stage/node_modules/.cadenzor-lock"; then
  (cd "$stage" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$src/package-lock.json" "$stage/node_modules/.cadenzor-lock"
fi

version=$(node -p "require(process.argv[1]).version" "$stage/package.json")
(cd "$stage" && node_modules/.bin/vsce package --skip-license --allow-missing-repository \
  --out "$out/cadenzor-$version.vsix")
