#!/usr/bin/env bash
# The live device window as a person uses it, on a virtual X display (Xvfb):
# starts `cedevice --window --zoom 2`, finds its window, checks that a
# screenshot of the X display shows the gallery (the window's pixels are the
# device's screen, as F12 saves it), pages the list with clicks on its scroll
# bar, clicks the camera item with xdotool at
# its place on the X screen, checks on the debug port that the camera
# started, then closes the window and checks that the gallery closed (the
# module's detach line).  Then a scenario in the window: its steps, then the
# user's turn.  Then a session recorded with --record, played again headless
# with the same lines.  Every wait is bounded.
#
#   tools/window-test.sh [BUILD_DIR]     (default build/default)
# Needs xvfb-run, xdotool and ImageMagick (tools/setup-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cedevice=$(realpath "$build/bin/cedevice")

if [ -z "${WINDOW_TEST_INNER:-}" ]; then
  for tool in xvfb-run xdotool import compare; do
    command -v "$tool" >/dev/null || { echo "window-test: $tool is missing (tools/setup-deps.sh)" >&2; exit 1; }
  done
  # Without a desktop --window stops at once with a clear message.
  status=0
  none=$(mktemp -d)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$cedevice" --window --device "$none/d" 2>&1) || status=$?
  rm -rf "$none"
  if [ "$status" -ne 1 ] || ! grep -q "needs a desktop" <<<"$out"; then
    echo "window-test: FAILED: --window without a display (status $status): $out" >&2
    exit 1
  fi
  export WINDOW_TEST_INNER=1
  exec timeout 120 xvfb-run -a -s "-screen 0 800x800x24" "$0" "$@"
fi

# In a sanitized build: SDL's X11 and D-Bus libraries keep some allocations
# after SDL_Quit (and are unloaded then), which the leak check would report.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

work=$(mktemp -d)
pid=
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM
log=$work/out.log
fail() {
  echo "window-test: FAILED: $*" >&2
  echo "--- cedevice's output:" >&2
  cat "$log" >&2 || true
  exit 1
}
# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
  local tenths=$(($1 * 10)); shift
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

zoom=2
(cd "$work" && exec "$cedevice" --window --zoom $zoom --device "$work/device" --fresh >"$log" 2>&1) &
pid=$!

wait_for 30 grep -q "window: your turn" "$log" || fail "the gallery did not come up"
wid=$(xdotool search --name "Galvex device" | head -n 1)
[ -n "$wid" ] || fail "no window named 'Galvex device'"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X, Y, WIDTH, HEIGHT
[ "$WIDTH" -eq $((240 * zoom)) ] && [ "$HEIGHT" -eq $((320 * zoom)) ] || fail "window of ${WIDTH}x${HEIGHT}"

# What the X display shows is the device's screen: the window's part of a
# screenshot of the display, scaled back, against the device's own picture
# (F12).  Taken after the screen has settled.
sleep 0.5
xdotool mousemove $((X + 5)) $((Y + 5))
xdotool key --window "$wid" F12
wait_for 10 test -f "$work/cedevice-screen-1.png" || fail "F12 saved no screenshot"
wait_for 5 grep -q "window: screen saved to cedevice-screen-1.png" "$log" || fail "F12 was not reported"
import -window root "$work/display.png"
convert "$work/display.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -sample 50% "$work/window.png"
diff=$(compare -metric AE "$work/window.png" "$work/cedevice-screen-1.png" null: 2>&1 || true)
[ "$diff" = "0" ] || fail "the X display differs from the device's screen in $diff pixels"
# ... and that is the gallery: its dark blue title bar and white list.
title=$(convert "$work/window.png" -format '%[pixel:p{120,1}]' info:)
list=$(convert "$work/window.png" -format '%[pixel:p{2,100}]' info:)
case "$title" in "srgb(0,48,120)") ;; *) fail "no title bar at the top ($title)";; esac
case "$list" in srgb\(255,255,255\)|white) ;; *) fail "no white list ($list)";; esac

# The gallery's menu by hand: F2 (the Menu soft key) draws it on the device's
# screen, Down highlights its first item (the highlight's blue shows in the
# device's picture), Escape closes it again.
highlight() {  # the number of pixels of the menu's highlight colour in $1
  convert "$1" -fill black +opaque "rgb(0,64,160)" -fill white -opaque "rgb(0,64,160)" -format '%[fx:int(mean*w*h)]' info:
}
xdotool key --window "$wid" F2
sleep 0.3
xdotool key --window "$wid" Down
sleep 0.3
xdotool key --window "$wid" F12
wait_for 10 test -f "$work/cedevice-screen-2.png" || fail "F12 saved no screenshot of the menu"
[ "$(highlight "$work/cedevice-screen-2.png")" -gt 200 ] || fail "F2 and Down showed no highlighted menu item"
xdotool key --window "$wid" Escape
sleep 0.3
xdotool key --window "$wid" F12
wait_for 10 test -f "$work/cedevice-screen-3.png" || fail "F12 saved no screenshot after the menu"
[ "$(highlight "$work/cedevice-screen-3.png")" -eq 0 ] || fail "Escape did not close the menu"

# A click on the list's scroll bar (the window's non-client bar at the right
# edge) below its thumb pages down: the thumb leaves the top of the bar; a
# click above it pages back up.
pixel() {  # the colour of the device's pixel (x, y) in the screenshot $1
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}
case "$(pixel "$work/cedevice-screen-3.png" 235 30)" in "srgb(120,120,120)") ;; *) fail "no scroll bar thumb at the top of the list";; esac
xdotool mousemove $((X + 235 * zoom)) $((Y + 250 * zoom)) click 1
sleep 0.5
xdotool key --window "$wid" F12
wait_for 10 test -f "$work/cedevice-screen-4.png" || fail "F12 saved no screenshot after the scroll"
case "$(pixel "$work/cedevice-screen-4.png" 235 30)" in "srgb(220,220,220)") ;; *) fail "a click on the scroll bar did not page down";; esac
xdotool mousemove $((X + 235 * zoom)) $((Y + 30 * zoom)) click 1
sleep 0.5
xdotool key --window "$wid" F12
wait_for 10 test -f "$work/cedevice-screen-5.png" || fail "F12 saved no screenshot after the scroll back"
case "$(pixel "$work/cedevice-screen-5.png" 235 30)" in "srgb(120,120,120)") ;; *) fail "a click above the thumb did not page up";; esac

# A click on the camera item (the first item, top left below the title).
xdotool mousemove $((X + 37 * zoom)) $((Y + 55 * zoom)) click 1
wait_for 10 grep -q "Camera: started" "$log" || fail "a click on the camera item did not start the camera"

# Closing the window (here: SIGTERM, as Ctrl+C in a terminal) closes the
# gallery: the module unloads.
kill -TERM "$pid"
wait_for 20 grep -q "DLL_PROCESS_DETACH" "$log" || fail "closing the window did not close the gallery"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice ended with status $status"
grep -q "No Hook Match" "$log" && fail "the module missed a window"

# A scenario in the window: its steps play, then the user's turn with the
# gallery still open (here: the picture the scenario opened).
printf 'start\ntap item 1\n' >"$work/open.scn"
: >"$log"
(cd "$work" && exec "$cedevice" --window --device "$work/device" "$work/open.scn" >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: your turn" "$log" || fail "the scenario did not hand over"
order=$(grep -n -e "scenario: 2: tap item 1" -e "pimg: viewing .*Beach.jpg" -e "window: your turn" "$log" | cut -d: -f1 | tr '\n' ' ')
[ "$(wc -w <<<"$order")" -eq 3 ] && tr ' ' '\n' <<<"$order" | grep . | sort -n -C ||
  fail "the scenario's steps and the user's turn out of order ($order)"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice with a scenario ended with status $status"
grep -q "DLL_PROCESS_DETACH" "$log" || fail "closing the window after a scenario did not close the gallery"
# A session recorded (--record): keys, the menu opened with F2 and closed
# again, a tap on the camera item.  The file has each step as soon as it is
# done; played again headless (the virtual clock), the same programs start
# and the module writes the same lines (each distinct line once, in the order
# they first came: how often the list repaints depends on the real clock).
session=$work/session.scn
: >"$log"
(cd "$work" && exec "$cedevice" --window --zoom $zoom --device "$work/recorded" --fresh --record "$session" >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: recording what you do" "$log" || fail "the recording did not start"
wid=$(xdotool search --name "Galvex device" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 0.3
for key in Right Down F2 Down Escape; do
  xdotool key --window "$wid" "$key"
  sleep 0.4
done
xdotool mousemove $((X + 37 * zoom)) $((Y + 55 * zoom)) click 1
wait_for 10 grep -q "Camera: started" "$log" || fail "a click on the camera item did not start the camera (recording)"
wait_for 10 grep -q "^tap item 0$" "$session" || fail "the tap on the camera item is not in the recording while it runs"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice --record ended with status $status"
grep -q "cedevice: the session is recorded in $session" "$log" || fail "the recording was not reported"
steps=$(grep -v '^#' "$session" | grep -v '^wait ' | tr '\n' ' ')
[ "$steps" = "start key right key down menu 0 tap item 0 close " ] || fail "recorded steps: $steps"
grep -q "^# Display: qvga (240x320, 96 dpi)" "$session" || fail "the recording does not name its display"
module_lines() {  # the module's and the programs' lines, each once, handles and addresses as 0x#
  grep -E '^\[A\]|^\[AutoTestLib\]|^Camera|^pimg' "$1" | sed -E 's/0x[0-9a-fA-F]+/0x#/g' | awk '!seen[$0]++'
}
module_lines "$log" >"$work/live.lines"
"$cedevice" --device "$work/replayed" --fresh "$session" >"$work/replay.log" 2>&1 || fail "the recording did not play: $(tail -n 3 "$work/replay.log")"
module_lines "$work/replay.log" >"$work/replay.lines"
grep -q "Camera: started" "$work/replay.lines" || fail "the camera did not start when the recording played"
diff -u "$work/live.lines" "$work/replay.lines" >"$work/lines.diff" ||
  fail "the recording played gives other lines than the session: $(cat "$work/lines.diff")"

echo "window-test: passed (window ${WIDTH}x${HEIGHT}, display matches the device, the menu by hand, the scroll bar, camera started, gallery closed; a scenario, then the user's turn; a recorded session played again with the same $(wc -l <"$work/live.lines") lines)"
