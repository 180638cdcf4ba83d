#!/usr/bin/env zsh
# Drives the zsh completion as a user would: an interactive zsh on a
# pseudo-terminal (zsh/zpty) with compinit and the completion directory in
# fpath, a command line typed, TAB and then Enter pressed; what zsh lists and
# the line it then runs are checked against a table.
#
#   zsh -f zsh_completion.zsh COMPLETION_DIR
emulate -L zsh
zmodload zsh/zpty || { print "zsh/zpty is not available"; exit 77 }
fdir=${1:A}
work=$(mktemp -d /tmp/edclean-zsh-XXXXXX) || exit 1
trap 'rm -rf $work' EXIT
mkdir -p $work/cwd/alpha $work/cwd/beta $work/state/edclean
: >$work/cwd/afile
: >$work/state/edclean/20260101T100000Z-41.jsonl

# What the terminal shows after typing $1 and pressing TAB, then Enter:
# the matches zsh lists, and the line it ran, printed by a stand-in edclean
# as "ran: ARGS" (the screen alone shows only what changed on the line).
shown() {
  local out chunk quiet
  zpty z env TERM=dumb XDG_STATE_HOME=$work/state zsh -f -i
  zpty -w z "cd ${(q)work}/cwd; PS1='> '; LISTMAX=1000; fpath=(${(q)fdir} \$fpath); autoload -Uz compinit; compinit -u -D; edclean() { print -r -- \"ran: \$*\"; print DO''NE; }; print RE''ADY"
  zpty -r -m z out '*READY*'
  zpty -w -n z "$1"$'\t'
  # Let the completion finish before more keys arrive: zsh lists matches
  # only when no typed-ahead input is waiting.
  out="" quiet=0
  while (( quiet < 10 )); do
    if zpty -r -t z chunk; then out+=$chunk quiet=0; else sleep 0.05; (( quiet++ )); fi
  done
  zpty -w -n z $'\r'
  # The typed command reads DO''NE, so DONE is only ever its output.
  while [[ $out != *DONE* ]] && (( ${#out} < 100000 )); do
    zpty -r -t z chunk && out+=$chunk || sleep 0.05
  done
  zpty -d z
  print -r -- ${out//$'\e'\[[0-9;?]#[A-Za-z]/}
}

failed=0
# check LINE WORD... : every WORD must be shown; a WORD written !WORD must not.
check() {
  local line=$1 out w
  shift
  out=$(shown "$line")
  for w in "$@"; do
    if [[ $w == !* ]]; then
      [[ $out == *${w#!}* ]] && { print -r "FAIL: '$line' shows '${w#!}'"; failed=1 }
    else
      [[ $out == *$w* ]] || { print -r "FAIL: '$line' does not show '$w'"; failed=1 }
    fi
  done
}

check "edclean " scan clean restore help
check "edclean scan --" --json --one-file-system --exclude --threads '!--yes' '!--no-journal'
check "edclean clean --" --yes --dry-run --no-journal --json --verbose --older-than --max-depth --exclude-from '!--list'
check "edclean clean --type " directory file
check "edclean scan --color=" auto always never
check "edclean clean --no-j" "ran: clean --no-journal"
check "edclean restore " "ran: restore 20260101T100000Z-41.jsonl"
check "edclean restore --pr" "ran: restore --prune"
check "edclean restore 20260101T100000Z-41.jsonl af" "ran: restore 20260101T100000Z-41.jsonl afile"
# Only the directory completes (afile would make it ambiguous); Enter drops
# the slash completion added.
check "edclean scan a" "ran: scan alpha"

(( failed == 0 )) && print "zsh completion: all cases passed"
exit $failed
