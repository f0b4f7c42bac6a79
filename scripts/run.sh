#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUARROW_SANITIZE=OFF
cmake --build build
if [[ ! -x build/quarrow ]]; then
  echo "The program is not runnable yet: its window has not been built." >&2
  exit 1
fi
exec build/quarrow
