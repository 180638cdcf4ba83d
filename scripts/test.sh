#!/usr/bin/env bash
# Builds edclean and runs every test; exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$here/scripts/install-deps.sh"

build="${EDCLEAN_BUILD_DIR:-$here/build}"
echo "== build ($build)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
echo "== tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

for extra in "$here"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  bash "$extra"
done
echo "== all tests passed"
