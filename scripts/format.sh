#!/usr/bin/env bash
# Formats every C++ source and header of the tree by .clang-format.
#   scripts/format.sh            rewrites the files that differ
#   scripts/format.sh --check    only lists them; exit status 1 when any does
#   scripts/format.sh [--check] FILE...   the same for the files given
# Files are those git tracks (build trees and stray files are never touched).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.hpp')
fi

differing=0
for file in "${files[@]}"; do
  if [ $check = 1 ]; then
    # --dry-run -Werror fails on the first difference; the file name is all we print.
    if ! clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
      echo "$file"
      differing=1
    fi
  else
    clang-format --style=file -i "$file"
  fi
done
exit $differing
