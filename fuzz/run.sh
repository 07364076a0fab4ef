#!/usr/bin/env bash
# Builds the compiler's fuzz target with clang under the sanitizers and runs it
# for about 30 seconds from the seed scores. Any crash, sanitizer report, hang
# or leak fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
work="$root/fuzz/corpus-work"
seconds="${FUZZ_SECONDS:-30}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCADENZOR_FUZZ=ON -DCADENZOR_SANITIZE=ON -DCADENZOR_TESTS=OFF -DCADENZOR_BENCH=OFF > /dev/null
cmake --build "$build" --target compile_score_fuzzer lsp_message_fuzzer lsp_document_fuzzer -j "$(nproc)"

mkdir -p "$work"
cp "$root"/fuzz/corpus/* "$work"/
cd "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
log="$build/fuzz.log"
# Findings are written to $build as crash-*, leak-*, timeout-* or oom-*.
if ! "$build/fuzz/compile_score_fuzzer" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 > "$log" 2>&1; then
  tail -n 80 "$log"
  echo "fuzz run failed: see $log"
  exit 1
fi
grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log"

# The language server: raw input from framed conversations, and every request on
# documents grown from the seed scores.
for target in lsp_message_fuzzer:lsp-corpus lsp_document_fuzzer:corpus; do
  name=${target%%:*}
  seeds="$root/fuzz/${target#*:}"
  work="$root/fuzz/corpus-work-$name"
  mkdir -p "$work"
  cp "$seeds"/* "$work"/
  log="$build/fuzz-$name.log"
  if ! "$build/fuzz/$name" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 > "$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz run of $name failed: see $log"
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log"
done

# The playground's share-link decoder: random and damaged links, in node.
node "$root/web/fuzz/share-link.mjs" "${FUZZ_SECONDS:-30}"

# The live player's "sound is the same" judgement against rendered frames, from the same seeds.
cmake --build "$build" --target compare_scores_fuzzer -j "$(nproc)"
compare_work="$build/corpus-compare"
mkdir -p "$compare_work"
cp "$root"/fuzz/corpus/* "$compare_work"/
compare_log="$build/compare-fuzz.log"
if ! "$build/fuzz/compare_scores_fuzzer" "$compare_work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 > "$compare_log" 2>&1; then
  tail -n 80 "$compare_log"
  echo "fuzz run failed: see $compare_log"
  exit 1
fi
grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$compare_log"
