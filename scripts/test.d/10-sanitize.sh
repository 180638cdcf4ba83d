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

# The library is linked with --no-undefined, so it takes the sanitizer
# runtime as a shared library, and so must every program that loads it.
rt=$(clang-14 -print-runtime-dir)
link="-shared-libsan -Wl,-rpath,$rt"

echo "== sanitizer build ($build)"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEDCLEAN_SANITIZE=address,undefined -DEDCLEAN_FAULT_INJECTION=ON -DEDCLEAN_BUILD_BENCH=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" >/dev/null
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
