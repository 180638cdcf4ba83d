#!/usr/bin/env bash
# edclean-mpi's figures on this machine (bench/run.sh --mpi), side by side
# in one run, as a Markdown report on standard output:
#   - a warm scan of a tree of more than 10^6 entries: edclean-mpi with 8
#     ranks against fd with all threads and against one `edclean scan`,
#     with mpirun's start-up (an MPI program that only starts and ends, 8
#     ranks) measured apart from the walk;
#   - scaling from 1 to 8 ranks on a skewed tree (one subtree holds 90 % of
#     the entries);
#   - the ranks' peak memory per listed entry, on the big tree and on one
#     where nearly every entry is listed (against a tiny tree).
# Each figure is the median of REPS runs after one run that warms the caches.
#
#   bench/mpi.sh BUILD TREES SCALE REPS
set -euo pipefail
build=$1 trees=$2 scale=$3 reps=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../tests/mpi/local_mpi.sh"
mpi=$build/mpi/edclean-mpi edclean=$build/cli/edclean gen=$build/bench/edclean_bench_gen
hello=$build/mpi/edclean_mpi_hello
cpus=$(nproc)

# The trees, kept for the next run: photos at five times its size (over 10^6
# entries at scale 1), and a skewed tree of the same shape.
big=$trees/mpi-photos-x5-scale-$scale
skewed=$trees/mpi-skewed-scale-$scale
tiny=$trees/mpi-tiny
[ -d "$big" ] || "$gen" photos "$(echo "5 * $scale" | bc -l)" "$big" >&2
if [ ! -d "$skewed" ]; then
  mkdir -p "$skewed"
  "$gen" photos "$(echo "2.7 * $scale" | bc -l)" "$skewed/big" >&2
  for i in 1 2 3 4 5 6 7 8 9; do "$gen" photos "$(echo "0.033 * $scale" | bc -l)" "$skewed/small$i" >&2; done
fi
[ -d "$tiny" ] || "$gen" photos 0.001 "$tiny" >&2
forest=$trees/mpi-empty-forest-x3-scale-$scale
[ -d "$forest" ] || "$gen" empty-forest "$(echo "3 * $scale" | bc -l)" "$forest" >&2

# seconds CMD...: the median wall time of REPS runs, after one unmeasured.
seconds() {
  "$@" >/dev/null 2>&1
  local i t0 t1 all=()
  for ((i = 0; i < reps; i++)); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    all+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${all[@]}" | sort -g | sed -n "$(((reps + 1) / 2))p"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
fmt() { printf '%.3f' "$1"; }
mpiscan() { local n=$1; shift; mpirun -n "$n" --oversubscribe "$mpi" scan "$@"; }
entries() { find "$1" | wc -l; }

echo "# edclean-mpi on one node ($cpus CPUs, load $(cut -d' ' -f1 /proc/loadavg) at the start)"
echo
startup=$(seconds mpirun -n 8 --oversubscribe "$hello")
echo "mpirun start-up, 8 ranks that only start, meet and end: $(fmt "$startup") s"
echo

echo "## Warm scan of $(basename "$big"): $(entries "$big") entries"
echo
t_mpi=$(seconds mpiscan 8 "$big")
t_one=$(seconds "$edclean" scan --json "$big")
t_fd=$(seconds fdfind -u -j "$cpus" . "$big")
walk=$(echo "$t_mpi - $startup" | bc -l)
echo "| run | seconds | ratio |"
echo "|---|---|---|"
echo "| edclean-mpi, 8 ranks (start-up included) | $(fmt "$t_mpi") | – |"
echo "| edclean-mpi, 8 ranks, walk only (less start-up) | $(fmt "$walk") | – |"
echo "| fdfind -u -j $cpus | $(fmt "$t_fd") | edclean-mpi / fd: $(ratio "$t_mpi" "$t_fd") (walk only $(ratio "$walk" "$t_fd")) |"
echo "| edclean scan --json | $(fmt "$t_one") | edclean-mpi / edclean: $(ratio "$t_mpi" "$t_one") (walk only $(ratio "$walk" "$t_one")) |"
echo

echo "## Scaling on $(basename "$skewed"): $(entries "$skewed") entries, 90 % below big/"
echo
echo "| ranks | seconds | walk only | efficiency (walk only) |"
echo "|---|---|---|---|"
t1=""
for n in 1 2 4 8; do
  t=$(seconds mpiscan "$n" "$skewed")
  w=$(echo "$t - $startup" | bc -l)
  [ -n "$t1" ] || t1=$w
  echo "| $n | $(fmt "$t") | $(fmt "$w") | $(printf '%.0f %%' "$(echo "100 * $t1 / ($n * $w)" | bc -l)") |"
done
echo

echo "## Memory"
echo
kib() { mpiscan 8 "$1" 2>&1 >/dev/null | sed -n 's/.*KiB on the largest rank, \([0-9]*\) KiB over all ranks.*/\1/p'; }
listed() { mpiscan 1 -q "$1" 2>&1 >/dev/null | sed -n 's/.*: \([0-9]*\) empty directories, \([0-9]*\) zero-byte.*/\1 \2/p'; }
k_tiny=$(kib "$tiny")
echo "8 ranks' peak resident memory, summed, less that of a tiny tree ($k_tiny KiB): everything the"
echo "ranks hold beyond start-up (the library's walk state, queues, lists) counted against the listed entries."
echo
echo "| tree | entries | listed | KiB over 8 ranks | bytes per listed entry |"
echo "|---|---|---|---|---|"
for t in "$big" "$forest"; do
  read -r d f <<<"$(listed "$t")"
  k=$(kib "$t")
  echo "| $(basename "$t") | $(entries "$t") | $((d + f)) | $k | $(printf '%.0f' "$(echo "($k - $k_tiny) * 1024 / ($d + $f)" | bc -l)") |"
done
