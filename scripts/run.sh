#!/usr/bin/env bash
# Sets up the machine, builds the program and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUARROW_SANITIZE=OFF
cmake --build build
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: Quarrow opens a window and needs a graphical session (DISPLAY or WAYLAND_DISPLAY)." >&2
  echo "Without one, try: xvfb-run -a build/quarrow" >&2
  exit 1
fi
exec build/quarrow
