#!/usr/bin/env bash
# The benchmark suite in one command: installs the peers, builds the library
# and the benchmark programs, generates the trees (kept in bench/trees/ for
# the next run) and prints a Markdown report, also written to bench/out/.
#
#   bench/run.sh              full size (about 15 minutes)
#   bench/run.sh --quick      a tenth of the size (about a minute)
#   bench/run.sh --clean      edclean clean against find -delete on three trees
#                             (wall and processor time, ratios, bytes per entry),
#                             on disk and on tmpfs, on 2 CPUs and on all
#                             (--scale and --reps apply; 3 runs by default)
#   bench/run.sh --mpi        edclean-mpi: a scan of over 10^6 entries with 8
#                             ranks against fd and edclean, scaling on a
#                             skewed tree, memory (--scale and --reps apply)
#   bench/run.sh --cold       photos with the caches dropped before every run
#                             (root only; 3 rounds unless --reps is given;
#                             --cold-shapes photos,fifth for other trees)
#   options: --scale S  --reps N  --delete-reps N  --no-strace  --trees DIR  --out FILE
#            --delete-only  --delete-shapes A,B  --against LIBDIR (another
#            build's libedclean, measured beside this one in the deletions)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build="${EDCLEAN_BENCH_BUILD_DIR:-$root/build-bench}"

scale=1 reps="" delete_reps=3 trees="$here/trees" out="" extra=() mode=warm
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) scale=0.1 reps=${reps:-5} delete_reps=3 ;;
    --clean) mode=clean ;;
    --mpi) mode=mpi ;;
    --cold) mode=cold; extra+=(--cold) ;;
    --cold-shapes) extra+=(--cold-shapes "$2"); shift ;;
    --scale) scale=$2; shift ;;
    --reps) reps=$2; shift ;;
    --delete-reps) delete_reps=$2; shift ;;
    --no-strace) extra+=(--no-strace) ;;
    --delete-only) extra+=(--delete-only) ;;
    --delete-shapes) extra+=(--delete-shapes "$2"); shift ;;
    --against) extra+=(--against "$2"); shift ;;
    --trees) trees=$2; shift ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$reps" ]; then
  case $mode in cold|clean|mpi) reps=3 ;; *) reps=7 ;; esac
fi
if [ $mode = cold ] && [ "$(id -u)" -ne 0 ]; then
  echo "bench: cold mode skipped: dropping the kernel's caches needs root" >&2
  exit 0
fi
if [ $mode = mpi ]; then
  [ -n "$out" ] || out="$here/out/results-mpi-scale-$scale.md"
  mkdir -p "$(dirname "$out")" "$trees"
  "$root/scripts/install-deps.sh" --bench >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDCLEAN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 2 --target edclean_bench_gen edclean_cli edclean_mpi edclean_mpi_hello >&2
  "$here/mpi.sh" "$build" "$trees" "$scale" "$reps" | tee "$out"
  exit 0
fi
if [ $mode = clean ]; then
  [ -n "$out" ] || out="$here/out/results-clean-scale-$scale.md"
  mkdir -p "$(dirname "$out")" "$trees"
  "$root/scripts/install-deps.sh" --bench >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDCLEAN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 2 --target edclean_bench_driver edclean_cli >&2
  export PYTHONDONTWRITEBYTECODE=1
  exec python3 "$here/py/clean.py" --driver "$build/bench/edclean_bench_driver" --cli "$build/cli/edclean" \
    --scale "$scale" --reps "${reps:-3}" --base "$trees" --out "$out"
fi
prefix=results-
[ $mode = warm ] || prefix=results-cold-
[ -n "$out" ] || out="$here/out/${prefix}scale-$scale.md"
mkdir -p "$(dirname "$out")"

"$root/scripts/install-deps.sh" --bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDCLEAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target edclean_bench_driver edclean_bench_floor edclean_bench_gen \
  edclean_bench_prefetch >&2
# The command-line host is measured too when it builds; the run goes on without it.
cli="$build/cli/edclean"
if ! cmake --build "$build" -j 2 --target edclean_cli >/dev/null 2>&1; then
  echo "bench: the edclean command did not build; it is left out" >&2
  cli=""
fi

export PYTHONDONTWRITEBYTECODE=1
exec python3 "$here/py/harness.py" --scale "$scale" --reps "$reps" --delete-reps "$delete_reps" \
  --driver "$build/bench/edclean_bench_driver" --floor "$build/bench/edclean_bench_floor" \
  --gen "$build/bench/edclean_bench_gen" --cli "$cli" --pool "$build/bench/edclean_bench_prefetch" --trees "$trees" --out "$out" "${extra[@]}"
