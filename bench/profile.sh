#!/usr/bin/env bash
# Where the library's time goes on one benchmark tree: perf records the
# driver (user and kernel side) and prints the hottest
# functions, then strace -c prints its system calls by kind.
#
#   bench/profile.sh SHAPE [scan|delete] [SCALE]
#
# SHAPE as for the generator (photos, flat-zero, empty-forest, deep, fifth);
# scan (the default) repeats the scan of the kept tree in bench/trees/ a few
# times, delete removes a fresh copy. SCALE defaults to 1 (the full size).
# Run bench/run.sh once first: it installs perf and builds build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build="${EDCLEAN_BENCH_BUILD_DIR:-$root/build-bench}"
shape=${1:?usage: bench/profile.sh SHAPE [scan|delete] [SCALE]}
mode=${2:-scan}
scale=${3:-1}
driver="$build/bench/edclean_bench_driver"
gen="$build/bench/edclean_bench_gen"
[ -x "$driver" ] && [ -x "$gen" ] || { echo "profile: build-bench/ is missing; run bench/run.sh first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/edclean-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$here/trees/scale-$scale/$shape"
if [ "$mode" = delete ] || [ ! -d "$tree" ]; then
  tree="$work/tree"
  "$gen" "$shape" "$scale" "$tree" >/dev/null
fi

case "$mode" in
  scan)   cmd=(sh -c 'for i in 1 2 3 4 5; do "$0" scan "$1" >/dev/null; done' "$driver" "$tree") ;;
  delete) cmd=("$driver" delete "$tree") ;;
  *) echo "profile: mode is scan or delete" >&2; exit 2 ;;
esac

perf record -q -o "$work/perf.data" -- "${cmd[@]}" >/dev/null 2>"$work/perf.err" ||
  { cat "$work/perf.err" >&2; exit 1; }
echo "## perf: share of each program and library ($shape, $mode, scale $scale)"
perf report -i "$work/perf.data" --stdio --no-children --sort dso 2>/dev/null | grep -E '^ +[0-9]'
echo
echo "## perf: hottest functions, self time"
perf report -i "$work/perf.data" --stdio --no-children --sort dso,sym --percent-limit 0.5 2>/dev/null |
  grep -E '^ +[0-9]' | head -40

if [ "$mode" = delete ]; then
  tree="$work/tree2"
  "$gen" "$shape" "$scale" "$tree" >/dev/null
  cmd=("$driver" delete "$tree")
else
  cmd=("$driver" scan "$tree")
fi
echo
echo "## strace -c: system calls of one run"
strace -c -f -o "$work/strace.txt" -- "${cmd[@]}" >/dev/null
cat "$work/strace.txt"
