#!/usr/bin/env bash
# Tests of the real program in a virtual X display. Each case starts the program afresh.
# Usage: gui_test.sh QUARROW CLOSE-TOOL ARTEFACT-DIR CASE
#   window          the window is 600×450, centred, at least 600×450, titled "Quarrow"
#   renders         the page paints (a screenshot with many colours; kept as an artefact)
#   second-start    a second start exits 0, leaves one window and brings it the focus
#   close           closing the window ends the process with status 0
#   killed          a killed instance leaves nothing behind: the next start runs normally
#   beside          a start of the test's own name beside the user's running window opens
#                   its own window and leaves the user's alone
#   squatted        another local user who takes every place it can for the instance's name
#                   keeps no start from opening its window
#   no-display      without a display the program says so and fails
# The cases that need a display re-run themselves under xvfb-run -a (with_display.sh). Every
# case's starts use an instance name of its own and a runtime folder of its own, so the
# tests never meet each other or the user's own window.
set -uo pipefail

quarrow=$1 close_tool=$2 artefacts=$3 case=$4

if [[ $case != no-display && -z ${QUARROW_GUI_TEST_DISPLAY:-} ]]; then
  export QUARROW_GUI_TEST_DISPLAY=1
  exec "$(dirname "$0")/with_display.sh" "$0" "$@"
fi

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime QUARROW_TEST_INSTANCE=quarrow-gui-$case-$$
mkdir -m 0700 "$XDG_RUNTIME_DIR"
pid=
started=()
cleanup() {
  for p in "${started[@]}"; do kill -9 "$p" 2>/dev/null; done
  [[ -n ${squatter:-} ]] && kill -9 "$squatter" 2>/dev/null
  # Without a runtime folder the program keeps its folder in /tmp.
  rm -rf "$work" "/tmp/$QUARROW_TEST_INSTANCE-$(id -u)"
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
  started+=("$pid")
}

# Prints the ids of the program's visible windows.
windows() { xdotool search --onlyvisible --name '^Quarrow$' 2>/dev/null; }

# wait_window [COUNT]: waits until the program ($pid) runs and COUNT windows (1) show; prints
# the id of the first.
wait_window() {
  local deadline=$((SECONDS + 60)) found
  while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing a window"
    found=$(windows)
    (($(wc -w <<<"$found") >= ${1:-1})) && { head -1 <<<"$found"; return; }
    sleep 0.1
  done
  fail "not ${1:-1} window(s) within 60 s"
}

# second_start NAME: a later start, which must hand over and end with status 0 at once.
second_start() {
  local started_ns ended_ns
  started_ns=$(date +%s%N)
  "$quarrow" /some/file.xml --flag >"$work/$1.out" 2>"$work/$1.err" &
  local second=$!
  wait_exit "$second" 10
  ended_ns=$(date +%s%N)
  echo "$1 ended after $(((ended_ns - started_ns) / 1000000)) ms"
  [[ $status == 0 ]] || fail "$1 exited with $status"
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
    second_start second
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
  beside)
    # The user's own window: the application's own name (in this test's runtime folder, so
    # the real user's window is not touched whatever happens).
    QUARROW_TEST_INSTANCE='' start user
    user=$pid
    wait_window >/dev/null
    start test
    wait_window 2 >/dev/null
    kill -0 "$user" 2>/dev/null || fail "the user's window ended"
    second_start second
    [[ $(windows | wc -l) == 2 ]] || fail "not exactly two windows: $(windows | wc -l)"
    ;;
  squatted)
    # Another user (nobody, where this test may switch ids; else this user, which can squat
    # the same places) takes the abstract socket names of the name and this user's folder
    # for it in /tmp, locked and listening as a running instance would.
    squat=()
    (($(id -u) == 0)) && squat=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    place=/tmp/$QUARROW_TEST_INSTANCE-$(id -u)
    # Debian's python3, which another user can run wherever this user's own might live.
    (cd / && exec "${squat[@]}" /usr/bin/python3 -c '
import fcntl, os, socket, sys, time
name, uid, place = sys.argv[1:]
held = []
for abstract in (f"{name}.instance.{uid}", f"quarrow-app.instance.{uid}"):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.bind("\0" + abstract)
    except OSError:
        continue  # held already (by an older running Quarrow): taken all the same
    s.listen()
    held.append(s)
os.mkdir(place)
os.chmod(place, 0o777)
lock = open(place + "/lock", "w")
fcntl.flock(lock, fcntl.LOCK_EX)
s = socket.socket(socket.AF_UNIX)
s.bind(place + "/socket")
s.listen()
time.sleep(600)
' "$QUARROW_TEST_INSTANCE" "$(id -u)" "$place") 2>"$work/squatter.err" &
    squatter=$!
    deadline=$((SECONDS + 10))
    until [[ -S $place/socket ]]; do
      kill -0 "$squatter" 2>/dev/null || fail "the squatter ended: $(cat "$work/squatter.err")"
      ((SECONDS < deadline)) || fail "the squatter took nothing"
      sleep 0.05
    done
    # Without a runtime folder: the squatted folder is refused and the window opens all the
    # same, without single-instance handling.
    XDG_RUNTIME_DIR='' start lone
    wait_window >/dev/null
    grep -qE "the folder $place (belongs to another user|is open to others).*without single-instance handling" \
      "$work/lone.err" || fail "no note of the refused folder on standard error"
    grep "single-instance" "$work/lone.err"
    # With the user's runtime folder, nothing of the squatter's is in the way: the window
    # opens and a later start hands over to it.
    start first
    wait_window 2 >/dev/null
    second_start second
    [[ $(windows | wc -l) == 2 ]] || fail "not exactly two windows: $(windows | wc -l)"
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
