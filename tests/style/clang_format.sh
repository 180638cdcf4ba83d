#!/usr/bin/env bash
# Every C and C++ source of the tree is laid out as .clang-format says.
# Usage: clang_format.sh CLANG_FORMAT SOURCE_DIR. Exits 77 (skipped) when the
# formatter is not version 14, whose layout the tree follows: other versions
# place a few constructs differently.
set -euo pipefail
format=$1
top=$2
version=$("$format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "skipped: $format is version ${version:-unknown}, the layout is that of clang-format 14"
  exit 77
fi
cd "$top"
mapfile -d '' sources < <(find src include protect cli pool mpi tests fuzz bench examples python \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$format" --dry-run -Werror "${sources[@]}"
echo "${#sources[@]} sources follow .clang-format"
