#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian (any error fails),
# unpacks them into a temporary root with dpkg -x and checks what landed
# there: the unpacked program scans a small tree, and a C host builds
# against the unpacked development package (pkg-config and CMake) and runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
start=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/edclean-deb-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "deb: $*" >&2; exit 1; }

debs=$("$here/scripts/build-deb.sh" "$work/debs" | tail -n 1)
echo "deb: built in $((SECONDS - start)) s: $(cd "$debs" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"

# Every tag down to pedantic and informational ones is shown; only an error
# fails. (Run as root, lintian also says that it is, on standard error.)
echo "== lintian"
status=0
lintian --fail-on error --info --display-level '>=pedantic' "$debs"/*.changes >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" >"$work/lintian.tags" || true
if [ -s "$work/lintian.tags" ]; then cat "$work/lintian.tags"; else echo "lintian: no tags, pedantic and informational ones included"; fi
[ $status -eq 0 ] || fail "lintian found errors (exit status $status)"

# On a stock Debian 12 with nothing installed, apt would install every
# package in the directory, yyjson from beside them and everything else from
# Debian 12's own suites: a simulation against an empty package database
# and a private configuration that holds only those suites (their lists are
# copied from the machine's when it has them, else fetched).
. "$here/scripts/lib/debian-archive.sh"
sim=$work/sim
mkdir -p "$sim"
: >"$sim/status"
archive=$(debian_archive_uri)
security=$(debian_security_uri)
[ -n "$archive" ] || fail "no Debian archive in the apt sources"
{
  printf 'deb [signed-by=%s] %s bookworm main\n' "$debian_keyring" "$archive"
  printf 'deb [signed-by=%s] %s bookworm-updates main\n' "$debian_keyring" "$archive"
  [ -z "$security" ] || printf 'deb [signed-by=%s] %s bookworm-security main\n' "$debian_keyring" "$security"
} >"$sim/sources.list"
private_apt_opts "$sim"
private_apt+=(-o "Dir::State::status=$sim/status" -o "Dir::State::extended_states=$sim/extended_states")
for f in /var/lib/apt/lists/*_dists_bookworm_* /var/lib/apt/lists/*_dists_bookworm-updates_* \
         /var/lib/apt/lists/*_dists_bookworm-security_*; do
  [ -f "$f" ] && cp "$f" "$sim/lists/"
done
if ! ls "$sim"/lists/*_dists_bookworm_InRelease >/dev/null 2>&1; then
  apt-get "${private_apt[@]}" update -qq >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log"; fail "apt-get update of Debian 12's suites failed"; }
fi
# The patterns are expanded in the directory, as a person would type them.
simulate() {
  local patterns=$*
  # shellcheck disable=SC2086
  (cd "$debs" && apt-get "${private_apt[@]}" install --simulate --no-install-recommends $patterns)
}
simulate './*.deb' >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install the package set on a stock Debian 12"; }
for p in edclean libedclean1 libedclean-protect1 libedclean-dev python3-edclean libyyjson0 libyyjson-dev libc6; do
  grep -q "^Conf $p " "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install $p"; }
done
grep -E '^Inst (edclean|libedclean1|libedclean-protect1|libedclean-dev|python3-edclean|libyyjson0|libyyjson-dev) ' "$work/apt.log" | sed 's/^/  /'
echo "deb: a stock Debian 12 with nothing installed would install the set ($(grep -c '^Inst ' "$work/apt.log") packages)"
# Without the yyjson packages beside them it could not: the check above
# sees what it means to see.
if simulate './edclean_*.deb ./libedclean1_*.deb ./libedclean-protect1_*.deb' >"$work/apt-bare.log" 2>&1; then
  cat "$work/apt-bare.log"; fail "the simulation installed edclean without yyjson 0.12"
fi
grep -q "Depends: libyyjson0 (>= 0.12" "$work/apt-bare.log" || { cat "$work/apt-bare.log"; fail "apt refused the bare set for another reason"; }

# apt would install the five together here, their dependencies met (a
# simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$debs"/edclean_*.deb "$debs"/libedclean1_*.deb \
  "$debs"/libedclean-protect1_*.deb "$debs"/libedclean-dev_*.deb "$debs"/python3-edclean_*.deb >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt cannot install the packages"; }
grep -q '^Conf edclean ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install edclean"; }
echo "deb: apt would install them"

root=$work/root
for deb in "$debs"/*.deb; do
  case $deb in *-dbgsym_*) continue ;; esac
  echo "== $(basename "$deb")"
  dpkg -c "$deb" | awk '{ print $6, $7, $8 }'
  dpkg -x "$deb" "$root"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -SVersion)
for f in usr/bin/edclean usr/lib/$multiarch/libedclean.so.$version usr/lib/$multiarch/libedclean-protect.so.$version \
         usr/include/edclean.h usr/include/edclean_protect.h usr/share/man/man3/edclean_protect.3.gz \
         usr/share/man/man1/edclean.1.gz usr/share/man/man3/edclean.3.gz \
         usr/bin/edclean-mpi usr/share/man/man1/edclean-mpi.1.gz \
         usr/share/bash-completion/completions/edclean usr/share/zsh/vendor-completions/_edclean \
         usr/share/fish/vendor_completions.d/edclean.fish usr/lib/python3/dist-packages/edclean/__init__.py \
         usr/lib/python3/dist-packages/edclean/py.typed; do
  [ -e "$root/$f" ] || fail "$f is in no package"
done
# The program relies on the system's library path, as Debian wants.
for program in edclean edclean-mpi; do
  if readelf -d "$root/usr/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
    fail "the packaged $program carries a library search path"
  fi
done
# Its package depends on the libraries (the policy's, and the core of the
# same version) and on yyjson through its shlibs.
depends=$(dpkg-deb -f "$debs"/edclean_*.deb Depends)
for dep in libedclean-protect1 libedclean1 libyyjson0; do
  case ", $depends" in *", $dep "*) ;; *) fail "edclean does not depend on $dep: $depends" ;; esac
done

# A small tree: a/b and a are empty, z is a zero-byte file, keep holds data.
mkdir -p "$work/tree/a/b" "$work/tree/keep"
: >"$work/tree/z"
echo data >"$work/tree/keep/f"
tree=$(realpath "$work/tree")
want=$(printf '{"empty_dirs":["%s/a/b","%s/a"],"zero_files":["%s/z"],"scanned_dirs":4}' "$tree" "$tree" "$tree")

export LD_LIBRARY_PATH=$libdir
loads() { ldd "$1" | awk '$1 == "libedclean.so.1" { print $3 }' | xargs -r realpath; }
[ "$(loads "$root/usr/bin/edclean")" = "$(realpath "$libdir/libedclean.so.1")" ] \
  || fail "the unpacked program does not load the unpacked library"
got=$("$root/usr/bin/edclean" scan --json "$tree") || fail "the unpacked program failed"
# The program asks, through the policy, for the report of what could not be
# examined; the policy kept nothing here.
core=$(printf '%s' "$got" | sed -E 's/,"excluded":\[\],"protected":\[\],"protected_names":\[\]\}$/}/')
[ "$core" = "${want%\}},\"unreadable_dirs\":[],\"skipped_entries\":0}" ] || fail "the unpacked program printed: $got"
[ "$("$root/usr/bin/edclean" --version)" = "edclean $version" ] || fail "the unpacked program does not say it is $version"
echo "deb: the unpacked program scans"
bash "$here/tests/docs/bash_completion.sh" "$root/usr/share/bash-completion/completions/edclean" >/dev/null \
  || fail "the packaged bash completion does not complete"
man -l "$root/usr/share/man/man1/edclean.1.gz" 2>/dev/null | grep -q -- '--one-file-system' || fail "the packaged edclean(1) does not render"
echo "deb: the packaged completion completes and the manual page renders"

# The Python package, with the system's interpreter, loads the unpacked
# library by its soname and reports the same tree.
got=$(PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$libdir env -u EDCLEAN_LIBRARY -u EDCLEAN_PROTECT_LIBRARY \
      /usr/bin/python3 -B -c '
import sys, edclean
assert edclean.__file__.startswith(sys.argv[2]), edclean.__file__
r = edclean.scan([sys.argv[1]])
print(list(r.empty_dirs), list(r.zero_files), r.scanned_dirs)
' "$tree" "$root/") || fail "the packaged Python module failed"
[ "$got" = "['$tree/a/b', '$tree/a'] ['$tree/z'] 4" ] || fail "the packaged Python module printed: $got"
for dep in libedclean-protect1 libedclean1; do
  case ", $(dpkg-deb -f "$debs"/python3-edclean_*.deb Depends)" in
    *", $dep "*) ;; *) fail "python3-edclean does not depend on $dep" ;;
  esac
done
echo "deb: the packaged Python module scans"

# A host built against the unpacked -dev package: its edclean.pc finds its
# prefix from its own place, so pointing pkg-config at it is enough.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=includedir edclean)" -ef "$root/usr/include" ] || fail "edclean.pc points elsewhere"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/consumer" "$here/tests/packaging/consumer.c" \
  $(pkg-config --cflags --libs edclean) || fail "a host does not build with pkg-config"
[ "$(loads "$work/consumer")" = "$(realpath "$libdir/libedclean.so.1")" ] || fail "the host does not load the unpacked library"
got=$("$work/consumer" "$tree") || fail "the pkg-config host failed"
[ "$got" = "$(printf '%s\nremoved 2' "$want")" ] || fail "the pkg-config host printed: $got"
[ ! -e "$tree/a" ] || fail "the pkg-config host left $tree/a"
echo "deb: a host builds with pkg-config and runs"

mkdir -p "$work/tree/a/b"
cmake -S "$here/tests/packaging/cmake" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "a host does not build with CMake"; }
got=$("$work/cmake/consumer" "$tree") || fail "the CMake host failed"
[ "$got" = "$(printf '%s\nremoved 2' "$want")" ] || fail "the CMake host printed: $got"
echo "deb: a host builds with CMake and runs"
echo "deb: all checks passed in $((SECONDS - start)) s"
