#!/usr/bin/env bash
# Builds the Debian packages of edclean, unsigned, from a clean copy of the
# tree (the files git knows, or every file but build output when the tree is
# not a git checkout), so nothing built or left in the work tree gets in.
# The test suite is not run (DEB_BUILD_OPTIONS=nocheck): ./run test runs it.
#
# Beside them it leaves the yyjson packages they were built against
# (libyyjson0 and libyyjson-dev 0.12, which Debian 12 does not carry),
# fetched from Debian's unstable suite as scripts/install-deps.sh fetches
# them, so that `apt install ./*.deb` in that directory works on a stock
# Debian 12.
#
#   scripts/build-deb.sh [OUT_DIR]    (default: a new directory under $TMPDIR or /tmp)
#
# Prints the directory that holds the .deb files as its last line.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib/debian-archive.sh"
tmp=${TMPDIR:-/tmp}
out=${1:-$(mktemp -d "$tmp/edclean-debs-XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d "$tmp/edclean-deb-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/edclean
mkdir -p "$src"

# Tracked and new files as they are now in the work tree, without ignored
# ones (build directories, bench trees).
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$here" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -C "$src" -xf -
else
  tar -C "$here" --exclude='./build*' --exclude=./bench/trees --exclude=./bench/out -cf - . | tar -C "$src" -xf -
fi

jobs=$(nproc 2>/dev/null || echo 2)
echo "build-deb: building in $src" >&2
# The system's own tools only (a Python or compiler earlier in PATH would
# build against something the packages do not depend on).
(cd "$src" && PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b -Pnocheck) \
  >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "build-deb: dpkg-buildpackage failed" >&2; exit 1; }
grep -E '^dpkg-gensymbols: warning' "$work/build.log" >&2 || true
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/

# The yyjson the packages were built against, in the version installed here.
yyjson=$(dpkg-query -W -f='${Version}' libyyjson-dev)
echo "build-deb: fetching libyyjson0 and libyyjson-dev $yyjson" >&2
fetch_yyjson "$out" "$yyjson" >&2 || { echo "build-deb: the yyjson packages could not be fetched" >&2; exit 1; }
echo "build-deb: packages in" >&2
echo "$out"
