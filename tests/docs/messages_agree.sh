#!/usr/bin/env bash
# Checks that the messages edclean(3) lists under ERRORS are exactly the
# messages of the library's table, so a message added, reworded or dropped
# shows up here until the page says so. A "%s" in the table stands for the
# root as the host gave it, which the page writes as "root", except in the
# pseudo file system's message, where it is the type, written "type".
#
#   messages_agree.sh ERROR_TABLE_SOURCE MAN_PAGE
set -uo pipefail
table=$1 page=$2
export LC_ALL=C
work=$(mktemp -d /tmp/edclean-messages-XXXXXX)
trap 'rm -rf "$work"' EXIT

# {Msg::Name, "text", "code"}, (the row of Msg::None has no text)
grep -oE '\{Msg::[A-Za-z]+, "[^"]+", "[a-z_]+"\}' "$table" |
    sed -E 's/^[^"]*"//; s/", "[a-z_]+"\}$//; s/file system \(%s\)/file system (type)/; s/%s/root/' |
    sort -u >"$work/table"
[ -s "$work/table" ] || { echo "messages: no messages found in $table"; exit 1; }
# .It Qq text   (in the ERRORS section only)
awk '/^\.Sh / { on = ($0 == ".Sh ERRORS") } on && /^\.It Qq / { sub(/^\.It Qq /, ""); print }' "$page" |
    sort -u >"$work/page"

if ! diff -u --label library --label "edclean(3)" "$work/table" "$work/page" >"$work/diff"; then
    echo "messages: edclean(3) and the library's messages differ ('-' only in the library, '+' only in the page):"
    tail -n +3 "$work/diff" | grep -E '^[-+]'
    exit 1
fi
echo "messages: edclean(3) lists all $(wc -l <"$work/table") messages of the library"
