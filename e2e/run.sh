#!/usr/bin/env bash
# One scenario in a virtual X display of its own: run.sh ARGS... (passed to scenarios.py).
exec "$(dirname "$0")/../src/shell/with_display.sh" python3 "$(dirname "$0")/scenarios.py" "$@"
