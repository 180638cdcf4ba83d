#!/usr/bin/env bash
# Builds the program and the library again, in a temporary tree configured
# like the one under test but without the test suite, and checks that what
# it builds is the same: every section loaded into memory, byte for byte,
# at the same address. So no definition, source or library that the tests
# bring reaches what is installed.
#
#   same_without_tests.sh SOURCE_DIR BUILD_DIR GENERATOR TARGET FILE... -- CMAKE_ARG...
#
# Each FILE lies in BUILD_DIR and is built by TARGET; it is compared with
# the file at the same place in the other tree. The build ID is left out:
# it sums the debug information too, which names the build directory.
set -euo pipefail
source_dir=$1 build_dir=$2 generator=$3 target=$4
shift 4
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  files+=("$1")
  shift
done
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/edclean-same-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "same_without_tests: $*" >&2; exit 1; }

# Four compilers at once, as many processors as CTest reserves for it.
other=$work/build
if ! { cmake -S "$source_dir" -B "$other" -G "$generator" "$@" -DEDCLEAN_BUILD_TESTS=OFF &&
       cmake --build "$other" -j 4 --target "$target"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  fail "the build without tests failed"
fi

# name type address size, of each section loaded into memory.
loaded_sections() {
  readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' |
    awk 'NF == 10 && $7 ~ /A/ && $1 != ".note.gnu.build-id" { print $1, $2, $3, $5 }'
}

for file in "${files[@]}"; do
  rel=${file#"$build_dir"/}
  twin=$other/$rel
  [ -f "$twin" ] || fail "the build without tests made no $rel"
  loaded_sections "$file" >"$work/with"
  loaded_sections "$twin" >"$work/without"
  [ -s "$work/with" ] || fail "$rel has no loaded sections"
  diff "$work/with" "$work/without" >&2 || fail "$rel: its sections are laid out differently without tests"
  bytes=0
  while read -r name type _ size; do
    [ "$type" = NOBITS ] && continue
    objcopy -O binary --only-section="$name" "$file" "$work/a"
    objcopy -O binary --only-section="$name" "$twin" "$work/b"
    cmp -s "$work/a" "$work/b" || fail "$rel: section $name differs without tests"
    bytes=$((bytes + 16#$size))
  done <"$work/with"
  echo "same_without_tests: $rel: $(wc -l <"$work/with") loaded sections, $bytes bytes, the same"
done
