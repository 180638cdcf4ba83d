#!/usr/bin/env bash
# Installs a built edclean into a temporary prefix, checks what landed there,
# builds two consumers against it (CMake package, pkg-config) and runs them,
# and the installed program, on a small tree.
#
#   run.sh BUILD_DIR VERSION [GENERATOR]
set -euo pipefail
build=$1
version=$2
generator=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/edclean-packaging-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "packaging: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

# The library with its soname links, both headers, the program, its manual
# pages and completions, the packages.
libdir=$(dirname "$(find "$prefix" -name "libedclean.so.$version" | head -n1)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "libedclean.so.$version not installed"
[ "$(readlink "$libdir/libedclean.so.1")" = "libedclean.so.$version" ] || fail "libedclean.so.1 is not a link to the library"
[ "$(readlink "$libdir/libedclean.so")" = libedclean.so.1 ] || fail "libedclean.so is not a link to libedclean.so.1"
[ "$(readlink "$libdir/libedclean-protect.so.1")" = "libedclean-protect.so.$version" ] \
  || fail "libedclean-protect.so.1 is not a link to the policy library"
[ -f "$libdir/pkgconfig/edclean-protect.pc" ] || fail "edclean-protect.pc not installed"
for f in include/edclean.h include/edclean_module.h include/edclean_protect.h bin/edclean share/man/man1/edclean.1 share/man/man3/edclean.3 \
         share/bash-completion/completions/edclean share/zsh/vendor-completions/_edclean \
         share/fish/vendor_completions.d/edclean.fish; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -f "$libdir/cmake/edclean/edclean-config.cmake" ] || fail "CMake package not installed"
[ -f "$libdir/pkgconfig/edclean.pc" ] || fail "edclean.pc not installed"

# A small tree: a/b and a are empty, z is a zero-byte file, keep holds data.
tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/a/b" "$work/tree/keep"
  : >"$work/tree/z"
  echo data >"$work/tree/keep/f"
  realpath "$work/tree"
}
check_consumer() {
  local name=$1 exe=$2 root
  root=$(tree)
  local want
  want=$(printf '{"empty_dirs":["%s/a/b","%s/a"],"zero_files":["%s/z"],"scanned_dirs":4}\nremoved 2' "$root" "$root" "$root")
  local got
  got=$("$exe" "$root") || fail "$name consumer failed"
  [ "$got" = "$want" ] || fail "$name consumer printed:
$got
expected:
$want"
  [ ! -e "$root/a" ] || fail "$name consumer left $root/a"
  echo "packaging: $name consumer ok"
}

# 1. find_package(edclean 1.0 CONFIG) in a CMake project.
gen=()
[ -n "$generator" ] && gen=(-G "$generator")
cmake -S "$here/cmake" -B "$work/cmake-build" "${gen[@]}" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; fail "CMake consumer did not configure"; }
cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "CMake consumer did not build"; }
check_consumer cmake "$work/cmake-build/consumer"

# A request for another major version is turned down.
mkdir -p "$work/v2"
printf 'cmake_minimum_required(VERSION 3.22)\nproject(v2 NONE)\nfind_package(edclean 2.0 CONFIG REQUIRED)\n' >"$work/v2/CMakeLists.txt"
if cmake -S "$work/v2" -B "$work/v2/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(edclean 2.0) accepted version 1"
fi

# 2. pkg-config --cflags --libs edclean for a plain C file.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs edclean) || fail "pkg-config does not know edclean"
pc_version=$(pkg-config --modversion edclean)
[ "$pc_version" = "$version" ] || fail "edclean.pc gives version $pc_version, not $version"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/pc-consumer" "$here/consumer.c" $flags \
  -Wl,-rpath,"$(pkg-config --variable=libdir edclean)" || fail "pkg-config consumer did not build"
check_consumer pkg-config "$work/pc-consumer"

# 3. The installed program runs from its prefix and finds its libraries there.
root=$(tree)
for lib in libedclean.so.1 libedclean-protect.so.1; do
  used=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/edclean" | awk -v lib=$lib '$1 == lib { print $3 }')
  [ -n "$used" ] && [ "$(realpath "$used")" = "$(realpath "$libdir/$lib")" ] \
    || fail "installed edclean loads '$used' for $lib, not the installed library"
done
out=$(env -u LD_LIBRARY_PATH "$prefix/bin/edclean" scan --json "$root") || fail "installed edclean failed"
# The program asks for the report of what could not be examined, through the
# policy, which kept nothing in this tree.
want=$(printf '{"empty_dirs":["%s/a/b","%s/a"],"zero_files":["%s/z"],"scanned_dirs":4,"unreadable_dirs":[],"skipped_entries":0,"excluded":[],"protected":[],"protected_names":[]}' "$root" "$root" "$root")
[ "$out" = "$want" ] || fail "installed edclean printed: $out"
echo "packaging: installed edclean ok"
echo "packaging: all checks passed"
