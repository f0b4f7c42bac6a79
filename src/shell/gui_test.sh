#!/usr/bin/env bash
# Tests of the real program in a virtual X display. Each case starts the program afresh.
# Usage: gui_test.sh QUARROW CLOSE-TOOL ARTEFACT-DIR CASE
#   window          the window is 600×450, centred, at least 600×450, titled "Quarrow"
#   renders         the page paints (a screenshot with many colours; kept as an artefact)
#   second-start    a second start exits 0, leaves one window and brings it the focus
#   close           closing the window ends the process with status 0
#   killed          a killed instance leaves nothing behind: the next start runs normally
#   no-display      without a display the program says so and fails
# The cases that need a display re-run themselves under xvfb-run -a (with_display.sh).
set -uo pipefail

quarrow=$1 close_tool=$2 artefacts=$3 case=$4

if [[ $case != no-display && -z ${QUARROW_GUI_TEST_DISPLAY:-} ]]; then
  export QUARROW_GUI_TEST_DISPLAY=1
  exec "$(dirname "$0")/with_display.sh" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do
    [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; tail -20 "$f" >&2; }
  done
  exit 1
}

# start NAME [ARGS...]: starts the program in the background; its pid in $pid.
start() {
  local name=$1
  shift
  "$quarrow" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
}

# Prints the ids of the program's visible windows.
windows() { xdotool search --onlyvisible --name '^Quarrow$' 2>/dev/null; }

# Waits until the program shows its window; prints the window id.
wait_window() {
  local deadline=$((SECONDS + 60)) found
  while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing a window"
    found=$(windows | head -1)
    [[ -n $found ]] && { echo "$found"; return; }
    sleep 0.1
  done
  fail "no window within 60 s"
}

# wait_exit PID SECONDS: waits for the process (a child of this shell) to end; its exit
# status in $status.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the process did not end within $2 s"
    sleep 0.05
  done
  wait "$1"
  status=$?
}

# Waits for the first painted frame of the page: a screenshot of the window with text on it
# has many colours, a blank or unpainted one very few. Saves it as $1.
wait_painted() {
  local shot=$1 deadline=$((SECONDS + 60)) colours=0
  while ((SECONDS < deadline)); do
    if import -window "$wid" "$shot" 2>/dev/null; then
      colours=$(convert "$shot" -format %k info: 2>/dev/null || echo 0)
      ((colours >= 64)) && return
    fi
    sleep 0.2
  done
  fail "the page did not paint within 60 s (last screenshot: $colours colours)"
}

case $case in
  window)
    start first
    wid=$(wait_window)
    geometry=$(xwininfo -id "$wid")
    root=$(xwininfo -root)
    width=$(awk '/^  Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/^  Height:/ {print $2}' <<<"$geometry")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
    screen_w=$(awk '/^  Width:/ {print $2}' <<<"$root")
    screen_h=$(awk '/^  Height:/ {print $2}' <<<"$root")
    [[ "${width}x${height}" == 600x450 ]] || fail "window is ${width}x${height}, not 600x450"
    [[ $x == $(((screen_w - 600) / 2)) && $y == $(((screen_h - 450) / 2)) ]] ||
      fail "window at $x,$y is not centred on ${screen_w}x${screen_h}"
    xprop -id "$wid" WM_NORMAL_HINTS | grep -q "minimum size: 600 by 450" ||
      fail "minimum size is not 600x450: $(xprop -id "$wid" WM_NORMAL_HINTS)"
    [[ $(xdotool getwindowname "$wid") == Quarrow ]] || fail "title is not Quarrow"
    xprop -id "$wid" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32x32 window icon"
    ;;
  renders)
    start first
    wid=$(wait_window)
    wait_painted "$work/idle.png"
    cp "$work/idle.png" "$artefacts/gui_idle_page.png"
    ;;
  second-start)
    start first
    first=$pid
    wid=$(wait_window)
    wait_painted "$work/idle.png"
    # Take the focus away, so the second start has something to bring back.
    xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ {print $4}')"
    [[ $(xdotool getwindowfocus 2>/dev/null) != "$wid" ]] || fail "cannot take the focus away"
    started=$(date +%s%N)
    "$quarrow" /some/file.xml --flag >"$work/second.out" 2>"$work/second.err" &
    second=$!
    wait_exit "$second" 10
    ended=$(date +%s%N)
    echo "second start ended after $(((ended - started) / 1000000)) ms"
    [[ $status == 0 ]] || fail "second start exited with $status"
    kill -0 "$first" 2>/dev/null || fail "the first instance ended"
    [[ $(windows | wc -l) == 1 ]] || fail "not exactly one window: $(windows | wc -l)"
    deadline=$((SECONDS + 10))
    until [[ $(xdotool getwindowfocus 2>/dev/null) == "$wid" ]]; do
      ((SECONDS < deadline)) || fail "the window did not get the focus back"
      sleep 0.05
    done
    ;;
  close)
    start first
    wid=$(wait_window)
    "$close_tool" "$wid" || fail "cannot send the close request"
    wait_exit "$pid" 10
    pid=
    [[ $status == 0 ]] || fail "closing the window ended the process with $status"
    ;;
  killed)
    start first
    wait_window >/dev/null
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    start again
    wait_window >/dev/null
    ;;
  no-display)
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$quarrow" >"$work/run.out" 2>"$work/run.err" || status=$?
    [[ $status != 0 ]] || fail "exited with 0 without a display"
    grep -q "display" "$work/run.err" || fail "standard error does not name the display"
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS: $case"
