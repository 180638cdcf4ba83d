#!/bin/sh
# Generates a small tree of one shape, checks the library's scan of it
# against the generator's manifest, then removes what was found.
#   smoke.sh GENERATOR DRIVER SHAPE
set -eu
gen=$1 driver=$2 shape=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" "$shape" 0.005 "$work/tree" "$work/manifest"
"$driver" check "$work/tree" "$work/manifest" --delete
