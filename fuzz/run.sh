#!/usr/bin/env bash
# Builds the fuzz targets with clang under the sanitizers and runs each for
# about 30 seconds from its seeds: the compiler, the language server's framing
# and JSON, every server request on documents grown from the seed scores, and
# the live player's "sound is the same" judgement against rendered frames; then
# the playground's share-link decoder in node. Any crash, sanitizer report,
# hang or leak fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"
# target:seed folder under fuzz/
targets=(compile_score_fuzzer:corpus lsp_message_fuzzer:lsp-corpus lsp_document_fuzzer:corpus
  compare_scores_fuzzer:corpus)

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCADENZOR_FUZZ=ON -DCADENZOR_SANITIZE=ON -DCADENZOR_TESTS=OFF -DCADENZOR_BENCH=OFF > /dev/null
cmake --build "$build" --target "${targets[@]%%:*}" -j "$(nproc)"

cd "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
  name=${target%%:*}
  work="$root/fuzz/corpus-work-$name"
  mkdir -p "$work"
  cp "$root/fuzz/${target#*:}"/* "$work"/
  log="$build/fuzz-$name.log"
  # Findings are written to $build as crash-*, leak-*, timeout-* or oom-*.
  if ! "$build/fuzz/$name" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 > "$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz run of $name failed: see $log"
    exit 1
  fi
  echo "$name:"
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log"
done

node "$root/web/fuzz/share-link.mjs" "$seconds"
