#!/usr/bin/env zsh
# Drives the zsh completion as a user would: an interactive zsh on a
# pseudo-terminal (zsh/zpty) with compinit and the completion directory in
# fpath, a command line typed and TAB pressed; what zsh then shows (the
# list of matches, or the completed line) is checked against a table.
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

# What the terminal shows after typing $1 and TAB, without escape sequences.
shown() {
  local out chunk
  zpty z env TERM=dumb XDG_STATE_HOME=$work/state zsh -f -i
  zpty -w z "cd ${(q)work}/cwd; PS1='> '; LISTMAX=1000; fpath=(${(q)fdir} \$fpath); autoload -Uz compinit; compinit -u -D; print RE''ADY"
  zpty -r -m z out '*READY*'
  # TAB, then clear the line and run a command whose output marks the end.
  zpty -w -n z "$1"$'\t'$'\C-e'"  # "$'\n'
  zpty -w z "print DO''NE"
  out=""
  while zpty -r -t z chunk || sleep 0.05; do
    out+=$chunk
    # The typed command reads DO''NE, so DONE is only ever its output.
    [[ $out == *DONE* ]] && break
    (( ${#out} > 100000 )) && break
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
check "edclean clean --" --yes --dry-run --no-journal '!--json'
check "edclean clean --type " directory file
check "edclean scan --color=" auto always never
check "edclean clean --no-j" "edclean clean --no-journal"
check "edclean restore " "edclean restore 20260101T100000Z-41.jsonl"
check "edclean scan al" "edclean scan alpha/" '!afile'

(( failed == 0 )) && print "zsh completion: all cases passed"
exit $failed
