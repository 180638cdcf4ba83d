#!/usr/bin/env bash
# Builds edclean and runs every test; exits non-zero on any failure.
#
#   scripts/test.sh           the main suite, then the sanitizer, thread,
#                             fuzzing and packaging runs of scripts/test.d
#   scripts/test.sh --quick   the main suite only, for the edit-build-test loop
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

"$here/scripts/install-deps.sh"

build="${EDCLEAN_BUILD_DIR:-$here/build}"
echo "== build ($build)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
echo "== tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ $quick -eq 1 ]; then
  echo "== main suite passed (--quick: the runs of scripts/test.d skipped)"
  exit 0
fi
for extra in "$here"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  bash "$extra"
done
echo "== all tests passed"
