#!/usr/bin/env bash
# The whole test suite once more, built with clang 14 under AddressSanitizer
# and UndefinedBehaviorSanitizer (leaks included, halting on the first
# error), with every allocation of the library able to fail on demand: the
# allocation-failure sweeps of tests/fault exist only in this build.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${EDCLEAN_BUILD_DIR:-$here/build}-asan"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

. "$here/scripts/lib/sanitized-build.sh"

echo "== sanitizer build ($build)"
configure_sanitized "$build" -DEDCLEAN_FAULT_INJECTION=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export EDCLEAN_FAULT_LOG="$build/fault-points.txt"
rm -f "$EDCLEAN_FAULT_LOG"
echo "== tests under ASan + UBSan"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
echo "== allocation failure points per operation (a sweep that failed is missing)"
sort "$EDCLEAN_FAULT_LOG" 2>/dev/null || true
exit "$status"
