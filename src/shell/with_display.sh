#!/usr/bin/env bash
# Runs a command in a virtual X display of its own (xvfb-run -a). The search for a free
# display starts at a random number, so tests started at the same moment rarely race for one.
set -euo pipefail
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$@"
