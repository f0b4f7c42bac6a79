#!/usr/bin/env bash
# One scenario in its own virtual display: run.sh ARGS... (passed to scenarios.py).
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$(dirname "$0")/scenarios.py" "$@"
