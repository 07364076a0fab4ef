#!/usr/bin/env bash
# Builds what is stale and runs every test: a normal build, the playground in
# a headless browser against that build's cadenzor-render, then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails it), then
# the compiler's fuzz run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

echo "== normal build"
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$root/build-test" -j "$jobs"
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"

echo "== playground in the browser"
"$root/scripts/web-build.sh" "$root/build-web"
CADENZOR_SITE="$root/build-web/site" CADENZOR_RENDER="$root/build-test/render/cadenzor-render" \
  CADENZOR_ARTIFACTS="$root/build-web/artifacts" node --test "$root/web/test/"

echo "== sanitizer build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCADENZOR_SANITIZE=ON > /dev/null
cmake --build "$root/build-asan" -j "$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

if [ -x "$root/fuzz/run.sh" ]; then
  echo "== fuzz run"
  "$root/fuzz/run.sh"
fi
echo "== all tests passed"
