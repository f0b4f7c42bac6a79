#!/usr/bin/env bash
# Sets up the machine, builds the program in a release tree of its own (build-release/: no
# sanitizers, no test switches) and starts its window. The test build in build/ is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build build-release --target quarrow
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: Quarrow opens a window and needs a graphical session (DISPLAY or WAYLAND_DISPLAY)." >&2
  echo "Without one, try: xvfb-run -a build-release/quarrow" >&2
  exit 1
fi
exec build-release/quarrow
