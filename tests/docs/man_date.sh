#!/usr/bin/env bash
# Checks that each manual page is dated by the newest entry of the Debian
# changelog, the source's own record of the release, so that the date a
# reader sees is the release's and never the day someone built or edited it.
#
#   man_date.sh CHANGELOG PAGE...
set -uo pipefail
export LC_ALL=C
changelog=$1
shift
# The trailer of the first entry: " -- NAME <MAIL>  Wed, 23 Dec 2026 23:30:00 +0000".
stamp=$(grep -m1 -E '^ -- ' "$changelog" | sed -E 's/^ -- .*>  //')
want=$(date -u -d "$stamp" '+%B %-d, %Y') || { echo "man date: cannot read the date of '$stamp' in $changelog"; exit 1; }
failed=0
for page in "$@"; do
    got=$(grep -m1 -E '^\.Dd ' "$page" | sed -E 's/^\.Dd //')
    if [ "$got" != "$want" ]; then
        echo "man date: $page is dated '$got', the changelog's newest entry '$want'"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "man date: $# pages dated $want, as the changelog"
exit $failed
