#!/usr/bin/env bash
# Builds the playground and serves it on this machine: scripts/web.sh [PORT]
# (default 8080). Everything the page needs comes from the build's own files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/web-build.sh" "$root/build-web"
echo "Serving the playground; Ctrl-C stops it."
exec node "$root/web/serve.mjs" "$root/build-web/site" "${1:-8080}"
