#!/usr/bin/env bash
# WebDriver's "browser": runs the program with the driver's arguments and records its process
# id and exit status in $QUARROW_E2E_STATE, which the scenarios read.
"$QUARROW_E2E_PROGRAM" "$@" &
child=$!
echo "$child" >"$QUARROW_E2E_STATE/pid"
trap 'kill "$child" 2>/dev/null' TERM INT
wait "$child"
status=$?
echo "$status" >"$QUARROW_E2E_STATE/status"
exit "$status"
