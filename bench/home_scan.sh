#!/usr/bin/env bash
# Times `edclean scan` and `edclean clean --dry-run` of a home-like tree
# (git work trees with commits, node_modules, site-packages, a pyenv- and a
# rustup-like tree, a Maildir, caches, documents, clutter) for each program
# given, and prints the medians and their ratio to the first program.
#
#   bench/home_scan.sh [--runs N] [--scale S] EDCLEAN [EDCLEAN...]
#   bench/home_scan.sh [--runs N] [--scale S] --protect-cost BENCH_PROTECT_COST
#
# The caches are warm: every program scans once before it is timed. The
# tree is built in a temporary directory and removed at the end. With
# --protect-cost, edclean_bench_protect_cost times the policy's scan of the
# home's directories against the core's walk it asks for, instead.
set -euo pipefail

runs=15 scale=1 protect_cost=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --protect-cost) protect_cost=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || [ -n "$protect_cost" ] ||
  { echo "usage: $0 [--runs N] [--scale S] {EDCLEAN [EDCLEAN...] | --protect-cost BENCH}" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home

python3 - "$home" "$scale" <<'PY'
import os, sys
home, scale = sys.argv[1], float(sys.argv[2])
def n(k): return max(1, int(k * scale))
def f(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as o: o.write(data)
def d(path): os.makedirs(path, exist_ok=True)
for r in range(5):
    repo = f"{home}/src/repo{r}"
    for i in range(n(1500)):
        f(f"{repo}/pkg{i % 40}/mod{i}.py", b"" if i % 25 == 0 else b"x = 1\n")
    for i in range(n(3000)):
        f(f"{repo}/node_modules/dep{i % 200}/lib/f{i}.js", b"" if i % 30 == 0 else b"//\n")
    for i in range(n(60)): d(f"{repo}/build/out{i}/obj")
    f(f"{repo}/notes.tmp")
for i in range(n(4000)):
    f(f"{home}/.local/lib/python3.11/site-packages/p{i % 100}/m{i}.py", b"" if i % 20 == 0 else b"#\n")
for i in range(n(5000)):
    f(f"{home}/.pyenv/versions/3.11.4/lib/python3.11/test/t{i % 150}/c{i}.py", b"" if i % 15 == 0 else b"#\n")
for i in range(n(2000)):
    f(f"{home}/.rustup/toolchains/stable/lib/rustlib/src/s{i % 80}/r{i}.rs", b"" if i % 40 == 0 else b"//\n")
for box in ["", ".Sent", ".Drafts", ".Trash", ".Lists.dev"]:
    for sub in ["cur", "new", "tmp"]: d(f"{home}/Maildir/{box}/{sub}" if box else f"{home}/Maildir/{sub}")
    if box: f(f"{home}/Maildir/{box}/maildirfolder")
    for i in range(n(300)): f(f"{home}/Maildir/{box}/cur/{i}:2,S", b"From: x\n")
for i in range(n(8000)):
    f(f"{home}/.cache/app{i % 50}/k{i % 700}/e{i}", b"" if i % 10 == 0 else b"c")
for i in range(n(6000)):
    f(f"{home}/Documents/y{i % 12}/m{i % 120}/doc{i}.txt", b"" if i % 50 == 0 else b"text")
for i in range(n(500)): d(f"{home}/Downloads/empty{i}/deeper")
d(f"{home}/.ssh/sockets"); d(f"{home}/.local/state")
PY
for r in 0 1 2 3 4; do
  git -C "$home/src/repo$r" init -q
  git -C "$home/src/repo$r" add pkg*
  git -C "$home/src/repo$r" -c user.name=b -c user.email=b@example.org commit -qm tree
done
entries=$(find "$home" | wc -l)
echo "home-like tree: $entries entries, scale $scale, $runs runs each, warm caches"

# Wall time in microseconds of one run of "$@".
one_run_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

median_ms() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'; }

export HOME=$home XDG_STATE_HOME=$home/.local/state
if [ -n "$protect_cost" ]; then
  # The home's directories, hidden ones too, as the program scans a home.
  mapfile -t dirs < <(find "$home" -mindepth 1 -maxdepth 1 -type d | sort)
  ${EDCLEAN_BENCH_WRAP:-} "$protect_cost" "$runs" "${dirs[@]}"
  exit
fi
printf '%-34s %-32s %10s %8s\n' program command median_ms ratio
for what in "scan --quiet --hidden" "scan --quiet --hidden --threads 0" \
            "scan --quiet --hidden --threads 0 --no-default-excludes" "clean --dry-run --quiet --hidden"; do
  label="${what%% --quiet*}"
  [[ $what == *threads* ]] && label+=" (no pool)"
  [[ $what == *no-default* ]] && label+=", no excl."
  times=$(mktemp -d)
  # shellcheck disable=SC2086
  for prog in "$@"; do "$prog" $what "$home" >/dev/null 2>&1 || true; done
  # The programs take turns, so that a change in the machine's load falls
  # on all of them alike.
  for _ in $(seq "$runs"); do
    i=0
    for prog in "$@"; do
      # shellcheck disable=SC2086
      one_run_us "$prog" $what "$home" >>"$times/$i"
      i=$((i + 1))
    done
  done
  first="" i=0
  for prog in "$@"; do
    ms=$(median_ms <"$times/$i")
    [ -n "$first" ] || first=$ms
    ratio=$(awk -v a="$ms" -v b="$first" 'BEGIN {printf "%.3f", a / b}')
    printf '%-34s %-32s %10s %8s\n' "$prog" "$label" "$ms" "$ratio"
    i=$((i + 1))
  done
  rm -rf "$times"
done
