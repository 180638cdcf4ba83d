#!/usr/bin/env bash
# The test of deletions on several threads at once, built with the library
# under ThreadSanitizer and run with and without openat2: two deletions must
# share no mutable state, so any data race fails the step. The program's
# removal workers, which share a journal, run there too. Only the library,
# the program's code and those tests are built, in a directory of their own.
#
# Built with g++: clang 14's shared ThreadSanitizer runtime, which a library
# linked with --no-undefined needs, crashes before main on Debian 12.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${EDCLEAN_BUILD_DIR:-$here/build}-tsan"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

echo "== ThreadSanitizer build ($build)"
CC=gcc CXX=g++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEDCLEAN_SANITIZE=thread -DEDCLEAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target parallel_delete_test remover_test

export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
echo "== deletions on several threads under ThreadSanitizer"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R 'ParallelDelete|RemoverWorkers' --no-tests=error
