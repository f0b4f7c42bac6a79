#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from .clang-format; the test
# command runs it so that formatting is never left for a commit of its own.
#   bash scripts/check-format.sh         (run from anywhere; needs git and clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
# One clang-format run over all of them; each difference is reported as "FILE:LINE:COL: error".
mapfile -t unformatted < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#unformatted[@]} > 0)); then
  echo "not formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "formatted: ${#files[@]} files"
