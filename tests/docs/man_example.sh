#!/usr/bin/env bash
# Compiles the program in the EXAMPLES section of a manual page as strict C99
# against the library's header and links it, so the page's example stays a
# program that builds with the interface as it is.
#
#   man_example.sh PAGE CC INCLUDE_DIR LIBRARY
set -euo pipefail
page=$1 cc=$2 include=$3 library=$4
work=$(mktemp -d /tmp/edclean-man-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The first literal display of the section, with roff's \e back to '\'.
awk '/^\.Sh /{ on = ($0 == ".Sh EXAMPLES") } on && /^\.Bd -literal/ { p = 1; next } p && /^\.Ed/ { exit } p' "$page" |
  sed 's/\\e/\\/g' >"$work/example.c"
grep -q 'main' "$work/example.c" || { echo "man example: no program in the EXAMPLES of $page"; exit 1; }
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -I"$include" -o "$work/example" "$work/example.c" "$library"
echo "man example: the example of $(basename "$page") builds"
