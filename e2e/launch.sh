#!/usr/bin/env bash
# WebDriver's "browser": runs the program with the driver's arguments and records its process
# id and exit status in $QUARROW_E2E_STATE, which the scenarios read.
"$QUARROW_E2E_PROGRAM" "$@" &
child=$!
# Each file is written under another name and renamed into place, so that a scenario that sees
# it never reads it half written.
echo "$child" >"$QUARROW_E2E_STATE/pid.new" && mv "$QUARROW_E2E_STATE/pid.new" "$QUARROW_E2E_STATE/pid"
trap 'kill "$child" 2>/dev/null' TERM INT
wait "$child"
status=$?
echo "$status" >"$QUARROW_E2E_STATE/status.new" && mv "$QUARROW_E2E_STATE/status.new" "$QUARROW_E2E_STATE/status"
exit "$status"
