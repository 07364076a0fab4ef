#!/usr/bin/env bash
# Builds both programs where stale and plays a score: scripts/play.sh [OPTION] [SCORE]
# With no score, plays the first example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DCADENZOR_TESTS=OFF -DCADENZOR_BENCH=OFF > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target cadenzor cadenzor-render > /dev/null
echo "built $root/build/player/cadenzor and $root/build/render/cadenzor-render" >&2
if [ $# -eq 0 ]; then
  set -- "$root/examples/ode-to-joy.cdz"
fi
exec "$root/build/player/cadenzor" "$@"
