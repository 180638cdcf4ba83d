#!/usr/bin/env bash
# Checks that the options "edclean --help" shows are the options edclean(1)
# documents and the options each shell completion offers, so none of them
# drifts when the program gains or loses one.
#
#   options_agree.sh EDCLEAN MAN_PAGE BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
set -uo pipefail
exe=$1 page=$2 bash_file=$3 zsh_file=$4 fish_file=$5
export LC_ALL=C
work=$(mktemp -d /tmp/edclean-options-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Every "-x" or "--long-name" standing alone in the text on standard input.
options_in() {
    grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*' |
        sed -E 's/^[^-]*//' | grep -vE '^-[A-Za-z0-9][A-Za-z0-9]' | sort -u
}

"$exe" --help | options_in >"$work/help"
[ -s "$work/help" ] || { echo "options: '$exe --help' shows no options"; exit 1; }

# The page: the option items of its lists (".It Fl \-json", ".It Fl y , Fl \-yes").
grep -E '^\.It .*Fl ' "$page" | grep -oE 'Fl (\\-)?[A-Za-z0-9][A-Za-z0-9-]*' |
    sed -E 's/^Fl //; s/\\-/-/; s/^/-/' | sort -u >"$work/man"

# bash: what the completion function offers after "-" in each position.
bash -c '
    source "$1"
    for line in "edclean -" "edclean scan -" "edclean clean -" "edclean restore -"; do
        read -r -a COMP_WORDS <<<"$line"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _edclean
        printf "%s\n" "${COMPREPLY[@]}"
    done' _ "$bash_file" | sed 's/=$//' | sort -u >"$work/bash"

# zsh: the option specs of its _arguments calls ('--json[', '*--exclude=[',
# '-t+', and the pairs '{-y,--yes}').
{
    grep -oE -- "\\{-[A-Za-z0-9][+=]?,--[A-Za-z0-9][A-Za-z0-9-]*[+=]?\\}" "$zsh_file" | tr -d '{}+=' | tr ',' '\n'
    grep -oE -- "['*)]--?[A-Za-z0-9][A-Za-z0-9-]*[[+=]" "$zsh_file" | sed -E "s/^['*)]//; s/[[+=]$//"
} | sort -u >"$work/zsh"

# fish: the -s and -l declarations of its complete commands.
grep -E '^complete ' "$fish_file" | grep -oE -- '(-s [A-Za-z0-9]|-l [A-Za-z0-9][A-Za-z0-9-]*)' |
    sed -E 's/^-s /-/; s/^-l /--/' | sort -u >"$work/fish"

failed=0
for what in man bash zsh fish; do
    if ! diff -u --label "edclean --help" --label "$what" "$work/help" "$work/$what" >"$work/diff"; then
        echo "options: $what disagrees with edclean --help ('-' only in --help, '+' only in $what):"
        grep -E '^[-+]-' "$work/diff"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "options: --help, edclean(1) and the completions agree on $(wc -l <"$work/help") options"
exit $failed
