#!/usr/bin/env bash
# Checks that the options "edclean --help" shows are the options edclean(1)
# documents and the options each shell completion offers, and that its
# default exclusions are the ones edclean(1) lists, so none of them drifts
# when the program gains or loses one.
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

# The default exclusions: the first word of each line of the help's list,
# and the names of the .It Pa items of the page's section.
"$exe" --help | awk '/^Left alone unless/ { on = 1; next } on && /^$/ { exit } on { print $1 }' |
    sort -u >"$work/help-excludes"
[ -s "$work/help-excludes" ] || { echo "options: '$exe --help' lists no default exclusions"; exit 1; }
awk '/^\.Sh / { on = ($0 == ".Sh DEFAULT EXCLUSIONS") } on && /^\.It Pa / { sub(/^\.It Pa /, ""); print }' "$page" |
    sed 's/ , /\n/g' | sort -u >"$work/man-excludes"

failed=0
if ! diff -u --label "edclean --help" --label "edclean(1)" "$work/help-excludes" "$work/man-excludes" >"$work/diff"; then
    echo "options: the default exclusions of edclean(1) differ from --help ('-' only in --help, '+' only in the page):"
    grep -E '^[-+][^-+]' "$work/diff"
    failed=1
fi
for what in man bash zsh fish; do
    if ! diff -u --label "edclean --help" --label "$what" "$work/help" "$work/$what" >"$work/diff"; then
        echo "options: $what disagrees with edclean --help ('-' only in --help, '+' only in $what):"
        grep -E '^[-+]-' "$work/diff"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "options: --help, edclean(1) and the completions agree on $(wc -l <"$work/help") options and $(wc -l <"$work/help-excludes") default exclusions"
exit $failed
