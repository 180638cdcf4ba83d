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

# One timed removal of a fresh tree with the library in libdir: wall and
# processor (user + system) time in milliseconds, from GNU time.
one_run() {
  local libdir=$1 tree="$work/tree-$RANDOM$RANDOM"
  "$gen" "$shape" "$scale" "$tree" >/dev/null
  LD_LIBRARY_PATH="$libdir" /usr/bin/time -f '%e %U %S' -o "$work/time" "$driver" remove "$tree" >"$work/last" \
    || { cat "$work/last" >&2; exit 1; }
  rm -rf "$tree"
  awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/base" && : >"$work/this"
for ((r = 0; r < reps; r++)); do
  if [ $((r % 2)) -eq 0 ]; then
    one_run "$base_lib" >>"$work/base"; one_run "$this_lib" >>"$work/this"
  else
    one_run "$this_lib" >>"$work/this"; one_run "$base_lib" >>"$work/base"
  fi
done
procs=$(ls /proc | grep -c "^[0-9]")
echo "mount namespaces: $namespaces held, $mounts bind mounts each; $procs processes on the machine"
echo "tree: $shape at scale $scale, $(cat "$work/last")"
for col in 1 2; do
  what=$([ $col -eq 1 ] && echo "wall time" || echo "processor time")
  b=$(cut -d' ' -f$col "$work/base" | median)
  t=$(cut -d' ' -f$col "$work/this" | median)
  awk -v w="$what" -v b="$b" -v t="$t" -v n="$reps" 'BEGIN {
    printf "remove, %s, median of %d: baseline %d ms, this build %d ms, ratio %.3f\n", w, n, b, t, (b > 0 ? t / b : 0) }'
done
