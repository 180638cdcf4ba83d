#!/usr/bin/env bash
# Checks that edclean(1) and the README name every code of the program's own
# table of reasons for keeping an entry, which `clean --json` reports beside
# the library's codes: a code added to the table shows up here until both
# documents say what it means.
#
#   codes_documented.sh REASONS_HEADER MAN_PAGE README
set -uo pipefail
table=$1 page=$2 readme=$3
export LC_ALL=C

# {Own::name, "code", "words"},
codes=$(grep -oE '\{Own::[a-z0-9_]+, "[a-z0-9_]+"' "$table" | sed -E 's/^.*"([a-z0-9_]+)"$/\1/')
[ -n "$codes" ] || { echo "codes: no codes found in $table"; exit 1; }
missing=0
for code in $codes; do
    if ! grep -qE "^\.Dq $code( |$)" "$page"; then
        echo "codes: edclean(1) does not name $code"
        missing=1
    fi
    if ! grep -qF "\`$code\`" "$readme"; then
        echo "codes: the README does not name $code"
        missing=1
    fi
done
[ "$missing" = 0 ] || exit 1
echo "codes: edclean(1) and the README name all $(echo "$codes" | wc -l) codes of the program"
