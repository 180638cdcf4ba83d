#!/bin/sh
# Generates a small tree of one shape, checks the library's scan of it
# against the generator's manifest and against the scan with exclusions,
# then removes what was found.
#   smoke.sh GENERATOR DRIVER SHAPE
set -eu
gen=$1 driver=$2 shape=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" "$shape" 0.005 "$work/tree" "$work/manifest"
# The exclusions of scan-excluding match nothing in these trees: the same
# document, or the bench would compare unequal work.
"$driver" scan "$work/tree" >"$work/plain"
"$driver" scan-excluding "$work/tree" >"$work/excluding"
cmp "$work/plain" "$work/excluding"
"$driver" check "$work/tree" "$work/manifest" --delete
