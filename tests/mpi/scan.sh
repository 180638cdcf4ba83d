#!/usr/bin/env bash
# edclean-mpi scan against `edclean scan --json` on the same trees: the
# document must be byte for byte the reference with its lists in byte order
# (sorted_lists), whatever the number of ranks and the size of the calls.
#
#   scan.sh CASE MPIRUN EDCLEAN_MPI EDCLEAN SORTED_LISTS
#     random      random trees, 1 to 8 ranks, several option sets and budgets
#     shapes      a skewed tree, a chain 2,000 deep, a directory of 400 k entries
#     unreadable  subtrees that cannot be read (as an unprivileged user)
#     killed      a rank killed during the walk fails the run, with no result
# Exits 77 (skipped) when MPIRUN is absent.
set -uo pipefail
what=$1 mpirun=$2 mpi=$3 edclean=$4 sorted=$5
if ! command -v "$mpirun" >/dev/null 2>&1; then
  echo "skipped: mpirun ($mpirun) is not installed (scripts/install-deps.sh installs openmpi-bin)"
  exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/local_mpi.sh"
work=$(mktemp -d)
# The wide directory goes to memory where it can: removing 400 k entries from
# a busy disk takes longer than the whole test.
fast=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$fast"' EXIT
export HOME=$work  # never the user's home: roots below it are treated apart
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# as_user CMD...: runs CMD as the user the trees are read as (see unreadable).
as_user() { "$@"; }

# same TREE RANKS BUDGET [OPTION...]: the two documents, compared.
same() {
  local tree=$1 n=$2 budget=$3
  shift 3
  as_user "$edclean" scan --json "$@" "$tree" 2>"$work/ref-err" | "$sorted" >"$work/want" ||
    { fail "edclean scan $* failed: $(cat "$work/ref-err")"; return; }
  # edclean-mpi applies no protection policy yet: the trees here hold
  # nothing it would keep, which the reference must show, and then the
  # lists must be the same without its account of what was kept.
  grep -q ',"protected":\[\],"protected_names":\[\]}$' "$work/want" ||
    { fail "edclean kept something of the tree: $(grep -o '"protected.*' "$work/want" | head -c 300)"; return; }
  sed -i 's/,"protected":\[\],"protected_names":\[\]}$/}/' "$work/want"
  as_user timeout 120 "$mpirun" -n "$n" --oversubscribe "$mpi" scan --budget "$budget" "$@" "$tree" \
    >"$work/got" 2>"$work/err"
  local rc=$? want_rc=0
  grep -q '"unreadable_dirs":\[\]' "$work/want" || want_rc=1
  [ $rc -eq $want_rc ] || { fail "$n ranks, budget $budget, options [$*]: exit $rc, not $want_rc"; sed 's/^/  /' "$work/err"; }
  if ! cmp -s "$work/want" "$work/got"; then
    fail "$n ranks, budget $budget, options [$*]: the documents differ"
    diff <(tr , '\n' <"$work/want") <(tr , '\n' <"$work/got") | head -n 8
  fi
}

# same_paths TREE RANKS FORM: the paths of --paths or -0 as edclean lists them
# (the tree holds nothing that edclean's listing protects).
same_paths() {
  local tree=$1 n=$2 form=$3
  "$edclean" scan "$form" "$tree" >"$work/want" 2>/dev/null
  timeout 120 "$mpirun" -n "$n" --oversubscribe "$mpi" scan --budget 3 "$form" "$tree" >"$work/got" 2>"$work/err"
  cmp -s "$work/want" "$work/got" || { fail "$n ranks, $form: the paths differ"; diff "$work/want" "$work/got" | head -n 8; }
}

# grow DIR LEVEL: a random subtree (RANDOM seeded by the caller) of
# directories full, empty and hidden, chains, files empty and not, links
# and names that JSON must escape.
odd=($'q"u' 'b\s' $'n\nl' $'t\tx' $'c\x01' $'\x1f' 'é' ' sp')
made=0
grow() {
  local dir=$1 level=$2 k i
  for ((k = RANDOM % 7; k > 0; k--)); do
    i=$((made++))
    case $((RANDOM % 11)) in
      0 | 1 | 2) mkdir "$dir/d$i" && [ "$level" -lt 5 ] && grow "$dir/d$i" $((level + 1)) ;;
      3) mkdir "$dir/e$i" ;;
      4) : >"$dir/z$i" ;;
      5) echo data >"$dir/f$i" ;;
      6) mkdir "$dir/.h$i" ;;
      7) mkdir -p "$dir/c$i/c/c/c" ;;
      8) mkdir "$dir/${odd[RANDOM % ${#odd[@]}]}$i" ;;
      9) : >"$dir/${odd[RANDOM % ${#odd[@]}]}$i" ;;
      10) ln -s nowhere "$dir/l$i" ;;
    esac
  done
}

# A tree of at least a few hundred entries, all old but a few.
random_tree() {
  local tree=$1
  RANDOM=$2
  mkdir -p "$tree"
  while [ "$(find "$tree" | wc -l)" -lt 300 ]; do grow "$tree" 0; done
  find "$tree" -print0 | xargs -0 touch -h -d '3 days ago'
  find "$tree" -mindepth 1 -name 'e*5' -print0 | xargs -0 -r touch -h
}

case_random() {
  printf '%s\n' 'd1' '# a comment' 'c*/c' >"$work/patterns"
  local -a sets=(
    ""
    "--hidden"
    "--no-zero-files --exclude d1 --exclude d0/*"
    "--max-depth 2"
    "--older-than 1d"
    "-x --exclude-from $work/patterns"
  )
  local -a budgets=(1 5 2000)
  local k=0
  for seed in 11 12; do
    random_tree "$work/t$seed" $seed
    for n in 1 2 3 4 8; do
      read -ra opts <<<"${sets[k % ${#sets[@]}]}"
      same "$work/t$seed" $n "${budgets[k % 3]}" "${opts[@]}"
      k=$((k + 1))
    done
    same_paths "$work/t$seed" 3 -0
    same_paths "$work/t$seed" 2 --paths
  done
}

case_shapes() {
  # Skewed: one subtree holds 90 % of the entries.
  local s=$work/skewed
  mkdir -p "$s"/big/d{1..90}/e{1..9} "$s"/big/d{1..90}/f "$s"/small{1..9}/e{1..9}
  touch "$s"/big/d{1..90}/z{1..9} "$s"/small{1..9}/z
  echo data >"$s"/big/d7/f/kept
  same "$s" 4 20
  same "$s" 8 2000 --max-depth 3
  # A chain 2,000 directories deep, empty all the way down.
  local c=$work/chain
  mkdir -p "$c/$(printf 'c/%.0s' {1..2000})"
  same "$c" 3 7
  # A directory of 400 k entries: 200 k empty directories, 200 k empty files.
  local w=$fast/wide
  mkdir -p "$w/top"
  (cd "$w/top" && seq -f 'd%.0f' 200000 | xargs mkdir && seq -f 'z%.0f' 200000 | xargs touch)
  same "$w" 4 2000
}

case_unreadable() {
  local u=$work/locked
  mkdir -p "$u"/open/e "$u"/shut/inner/e "$u"/deep/a/b/shut/e "$u"/deep/a/c
  touch "$u"/open/z "$u"/shut/inner/z
  chmod 000 "$u"/shut "$u"/deep/a/b/shut
  if [ "$(id -u)" -eq 0 ]; then
    # Root reads any directory: the trees are read as an unprivileged user.
    chmod 755 "$work"
    if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$mpi" -a -x "$edclean" 2>/dev/null; then
      echo "skipped: the build directory cannot be reached by an unprivileged user"
      exit 77
    fi
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" TMPDIR=/tmp "$@"; }
  fi
  same "$u" 1 2000
  same "$u" 3 1
  same "$u" 4 2 --max-depth 2
}

case_killed() {
  local k=$work/big
  mkdir -p "$k"/d{1..40}/e{1..20}
  EDCLEAN_MPI_CALL_DELAY_MS=100 timeout 120 "$mpirun" -n 3 --oversubscribe "$mpi" scan --budget 1 \
    --output "$work/result.json" "$k" >"$work/got" 2>"$work/err" &
  local run=$! victim="" tries=0
  while [ -z "$victim" ] && [ $((tries++)) -lt 100 ]; do
    sleep 0.1
    victim=$(pgrep -P "$(pgrep -P $run)" | sed -n 2p)  # a rank other than the first started
  done
  [ -n "$victim" ] || { fail "no rank of the run was found to kill"; return; }
  sleep 1
  kill -KILL "$victim"
  wait $run
  local rc=$?
  [ $rc -ne 0 ] || fail "the run ended with 0 after a rank was killed"
  [ $rc -ne 124 ] || fail "the run hung after a rank was killed"
  [ ! -e "$work/result.json" ] || fail "a result was written after a rank was killed"
  [ ! -s "$work/got" ] || fail "something was written to standard output after a rank was killed"
  ls "$work" | grep -q partial && fail "a partial result was left behind"
  echo "killed rank $victim: mpirun exited with $rc"
  sed 's/^/  /' "$work/err" | head -n 5
}

"case_$what"
[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "edclean-mpi scan ($what): passed"
