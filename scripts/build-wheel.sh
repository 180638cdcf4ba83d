#!/usr/bin/env bash
# Builds the Python package's wheel (pure Python, any Linux) with the
# system's own setuptools and wheel (python3-setuptools, python3-wheel), from
# a copy of python/, offline: no package index is asked for anything. The
# wheel does not bundle libedclean: where it is installed, the library comes
# from libedclean1 (or any install the dynamic linker finds), or from the
# file EDCLEAN_LIBRARY names.
#
#   scripts/build-wheel.sh [OUT_DIR]    (default: a new directory under $TMPDIR or /tmp)
#
# Prints the wheel's path as its last line. Install it into a venv with
#   python3 -m venv v && v/bin/pip install --no-index WHEEL
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/edclean-wheel-XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/edclean-wheel-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The build writes its by-products (build/, *.egg-info) beside the sources.
cp -r "$here/python" "$work/src"
find "$work/src" -name __pycache__ -prune -exec rm -rf {} +

# The files' times come from the source (the changelog's date), so that two
# builds of one tree give the same wheel.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-}
if [ -z "$SOURCE_DATE_EPOCH" ] && command -v dpkg-parsechangelog >/dev/null; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$here/debian/changelog" -STimestamp 2>/dev/null) || SOURCE_DATE_EPOCH=""
fi
[ -z "$SOURCE_DATE_EPOCH" ] || export SOURCE_DATE_EPOCH

# The system's interpreter: its setuptools and wheel are the ones Debian
# ships; one earlier in PATH may have neither.
python=/usr/bin/python3
"$python" -c 'import setuptools.build_meta, wheel' 2>/dev/null ||
  { echo "build-wheel: $python lacks setuptools or wheel (install python3-setuptools python3-wheel)" >&2; exit 1; }
name=$(cd "$work/src" && PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys
from setuptools import build_meta
print(build_meta.build_wheel(sys.argv[1]))' "$out" 2>"$work/build.log" | tail -n 1) ||
  { cat "$work/build.log" >&2; echo "build-wheel: the build failed" >&2; exit 1; }
echo "$out/$name"
