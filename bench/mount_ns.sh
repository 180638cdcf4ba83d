#!/usr/bin/env bash
# What reading every mount namespace's table costs a deletion: removes the
# same generated tree with this build's library and with another one (the
# baseline), interleaved, while N other mount namespaces of M bind mounts
# each exist, and prints the medians and their ratio. Needs root; the
# namespaces are held by sleeping processes that are killed at the end, and
# everything else lives in one scratch directory.
#
#   bench/mount_ns.sh DRIVER GENERATOR BASELINE_LIBDIR THIS_LIBDIR
#                     [--namespaces N] [--mounts M] [--shape S] [--scale X] [--reps R]
#
# DRIVER and GENERATOR are edclean_bench_driver and edclean_bench_gen; the
# driver's "remove" mode (one edclean_remove of a scan's findings) is timed.
set -euo pipefail
driver=$1 gen=$2 base_lib=$3 this_lib=$4
shift 4
namespaces=100 mounts=100 shape=empty-forest scale=0.2 reps=7
while [ $# -gt 0 ]; do
  case "$1" in
    --namespaces) namespaces=$2; shift ;;
    --mounts) mounts=$2; shift ;;
    --shape) shape=$2; shift ;;
    --scale) scale=$2; shift ;;
    --reps) reps=$2; shift ;;
    *) echo "mount_ns: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$(id -u)" -ne 0 ]; then
  echo "mount_ns: skipped: making mount namespaces needs root" >&2
  exit 0
fi

work=$(mktemp -d /tmp/edclean-mount-ns-XXXXXX)
holders=()
cleanup() {
  for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${holders[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The namespaces: each binds a small directory onto M directories of its
# own, then sleeps until it is killed; its mounts end with it.
mkdir -p "$work/src" "$work/ready"
for ((n = 0; n < namespaces; n++)); do
  mkdir -p "$work/mnt/n$n"
  for ((m = 0; m < mounts; m++)); do mkdir "$work/mnt/n$n/m$m"; done
  unshare -m --propagation private sh -c '
    n=$1 mounts=$2 work=$3 m=0
    while [ $m -lt $mounts ]; do mount --bind "$work/src" "$work/mnt/n$n/m$m" || exit 1; m=$((m + 1)); done
    : >"$work/ready/$n"
    exec sleep 100000' sh "$n" "$mounts" "$work" &
  holders+=($!)
done
for ((i = 0; i < 600; i++)); do
  [ "$(ls "$work/ready" | wc -l)" -ge "$namespaces" ] && break
  sleep 0.1
done
ready=$(ls "$work/ready" | wc -l)
[ "$ready" -ge "$namespaces" ] || { echo "mount_ns: only $ready of $namespaces namespaces came up" >&2; exit 1; }

# One timed removal of a fresh tree with the library in libdir: nanoseconds.
one_run() {
  local libdir=$1 tree="$work/tree-$RANDOM$RANDOM"
  "$gen" "$shape" "$scale" "$tree" >/dev/null
  local t0 t1
  t0=$(date +%s%N)
  LD_LIBRARY_PATH="$libdir" "$driver" remove "$tree" >"$work/last" || { cat "$work/last" >&2; exit 1; }
  t1=$(date +%s%N)
  rm -rf "$tree"
  echo $((t1 - t0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

base_times=() this_times=()
for ((r = 0; r < reps; r++)); do
  if [ $((r % 2)) -eq 0 ]; then
    base_times+=("$(one_run "$base_lib")"); this_times+=("$(one_run "$this_lib")")
  else
    this_times+=("$(one_run "$this_lib")"); base_times+=("$(one_run "$base_lib")")
  fi
done
base=$(printf '%s\n' "${base_times[@]}" | median)
this=$(printf '%s\n' "${this_times[@]}" | median)
procs=$(ls /proc | grep -c "^[0-9]")
echo "mount namespaces: $namespaces held, $mounts bind mounts each; $procs processes on the machine"
echo "tree: $shape at scale $scale, $(cat "$work/last")"
awk -v b="$base" -v t="$this" -v n="$reps" 'BEGIN {
  printf "remove, median of %d: baseline %.1f ms, this build %.1f ms, ratio %.3f\n", n, b / 1e6, t / 1e6, t / b }'
