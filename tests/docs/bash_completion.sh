#!/usr/bin/env bash
# Drives the bash completion function as bash itself does (COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY read) over a table of
# command lines, in a scratch directory with a known set of directories,
# files and journals.
#
#   bash_completion.sh COMPLETION_FILE
set -uo pipefail
file=$(realpath "$1")
export LC_ALL=C
work=$(mktemp -d /tmp/edclean-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/cwd/alpha" "$work/cwd/also" "$work/cwd/beta" "$work/state/edclean"
: >"$work/cwd/afile"
: >"$work/state/edclean/20260101T100000Z-41.jsonl"
: >"$work/state/edclean/20260102T100000Z-42.jsonl"
: >"$work/state/edclean/notes.txt"
export XDG_STATE_HOME=$work/state
cd "$work/cwd" || exit 1

# shellcheck disable=SC1090
source "$file"
complete -p edclean >/dev/null || { echo "completion: $file does not register edclean"; exit 1; }

failed=0
# check "WORDS" CWORD "EXPECTED": WORDS split on blanks (an empty last word
# is written as a trailing blank), EXPECTED the offers joined by blanks. The
# offers are compared as a set: readline sorts them before showing them.
check() {
    local line=$1 cword=$2 want=$3
    read -r -a COMP_WORDS <<<"$line"
    [ "${line: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$cword
    COMPREPLY=()
    _edclean edclean "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    local got sorted_want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    sorted_want=$(printf '%s\n' $want | sort | xargs)
    if [ "$got" != "$sorted_want" ]; then
        echo "FAIL: '$line' (word $cword) offered '$got', expected '$want'"
        failed=1
    fi
}

# Subcommands, and the program's own options before one.
check "edclean " 1 "scan clean restore help"
check "edclean re" 1 "restore"
check "edclean -" 1 "-h --help -V --version"
# Options belong to their subcommand.
check "edclean scan --j" 2 "--json"
check "edclean clean --j" 2 "--json"
check "edclean clean --v" 2 "--verbose"
check "edclean scan --v" 2 ""
check "edclean scan --o" 2 "--older-than --one-file-system"
check "edclean clean --max-depth 2 --dry" 4 "--dry-run"
check "edclean scan --older-than " 3 ""
check "edclean scan --exclude-from a" 3 "alpha also afile"
check "edclean clean --no-j" 2 "--no-journal"
check "edclean clean --y" 2 "--yes"
check "edclean scan --y" 2 ""
check "edclean scan --print" 2 "--print0"
check "edclean clean -x --one" 3 "--one-file-system"
# An option before the subcommand does not hide it.
check "edclean --hidden scan --js" 3 "--json"
check "edclean --hidden clean --y" 3 "--yes"
# Values of --type and --color, however '=' splits the words.
check "edclean scan --type " 3 "d dir directory f file"
check "edclean clean -t f" 3 "f file"
check "edclean scan --col" 2 "--color="
check "edclean scan --color = a" 4 "auto always"
check "edclean scan --color = " 4 "auto always never"
check "edclean scan --color=n" 2 "--color=never"
check "edclean clean --color al" 3 "always"
check "edclean scan --type=d" 2 "--type=d --type=dir --type=directory"
check "edclean --color never scan --js" 4 "--json"
check "edclean --color = never scan --js" 5 "--json"
check "edclean scan --type = " 4 "d dir directory f file"
check "edclean clean --exclude = foo --no-j" 5 "--no-journal"
# A value that is free text gets nothing; after it, directories again.
check "edclean scan --exclude " 3 ""
check "edclean clean --threads " 3 ""
check "edclean scan --exclude a a" 4 "alpha also"
check "edclean clean --threads 4 --dry" 4 "--dry-run"
# Directories, never files.
check "edclean scan a" 2 "alpha also"
check "edclean clean alpha be" 3 "beta"
check "edclean scan " 2 "alpha also beta"
# restore: its option, the journals by name, or any file by its path.
check "edclean restore --" 2 "--list --prune --help"
check "edclean restore --prune " 3 ""
check "edclean restore --prune 7d --" 4 "--list --prune --help"
check "edclean restore " 2 "20260101T100000Z-41.jsonl 20260102T100000Z-42.jsonl"
check "edclean restore 20260102" 2 "20260102T100000Z-42.jsonl"
check "edclean restore $work/state/edclean/n" 2 "$work/state/edclean/notes.txt"
check "edclean restore ./af" 2 "./afile"
# After the journal, paths of any kind.
check "edclean restore 20260102T100000Z-42.jsonl a" 3 "afile alpha also"
check "edclean restore 20260102T100000Z-42.jsonl alpha be" 4 "beta"
# help takes nothing.
check "edclean help " 2 ""

# With XDG_STATE_HOME unset, or not absolute, the journals are under HOME.
mkdir -p "$work/home/.local/state/edclean"
: >"$work/home/.local/state/edclean/only.jsonl"
XDG_STATE_HOME=relative HOME=$work/home check "edclean restore " 2 "only.jsonl"
unset XDG_STATE_HOME
HOME=$work/home check "edclean restore " 2 "only.jsonl"

[ $failed -eq 0 ] && echo "completion: all cases passed"
exit $failed
