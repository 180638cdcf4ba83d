#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan + UBSan) and runs each for a
# bounded time from its seed corpus; any crash, leak or oracle failure fails.
#
#   EDCLEAN_FUZZ_SECONDS   seconds per target (default 60)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${EDCLEAN_BUILD_DIR:-$here/build}-fuzz"
seconds="${EDCLEAN_FUZZ_SECONDS:-60}"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

. "$here/scripts/lib/sanitized-build.sh"
rt=$(sanitizer_runtime_dir)
echo "== fuzz build ($build)"
configure_sanitized "$build" -DEDCLEAN_BUILD_FUZZERS=ON -DEDCLEAN_BUILD_TESTS=OFF -DEDCLEAN_BUILD_CLI=OFF
targets=(scan delete protect)
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d /tmp/edclean-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

# libFuzzer's own runtime pulls in libstdc++ ahead of the shared sanitizer
# runtime, which must come first: preload it.
run_target() {
  local t=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/tmp"
  LD_PRELOAD="$rt/libclang_rt.asan-x86_64.so" \
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  EDCLEAN_FUZZ_TMP="$dir/tmp" \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -dict="$here/fuzz/$t.dict" -artifact_prefix="$dir/" -print_final_stats=1 \
      "$dir/corpus" "$here/fuzz/corpus/$t" >"$dir/log" 2>&1
}

echo "== fuzzing ${targets[*]} for ${seconds}s each"
pids=()
for t in "${targets[@]}"; do
  if [ "$jobs" -ge 2 ]; then run_target "$t" & pids+=("$!"); else run_target "$t" || true; fi
done
for p in "${pids[@]}"; do wait "$p" || true; done

failed=0
for t in "${targets[@]}"; do
  log="$work/$t/log"
  runs=$(sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' "$log")
  crashes=$(ls "$work/$t" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || true)
  if [ -z "$runs" ] || [ -n "$crashes" ]; then
    failed=1
    echo "fuzz_$t: FAILED"
    grep -v '^#[0-9]' "$log" | tail -n 60
    for c in $crashes; do
      echo "-- $c (reproduce: $build/fuzz/fuzz_$t FILE), bytes:"
      od -A d -c "$work/$t/$c" | head -n 20
    done
  else
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    echo "fuzz_$t: $runs runs in ${seconds}s, $cov, no crash"
  fi
done
exit "$failed"
