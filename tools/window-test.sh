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
# with the same lines.  Then the window on a display too small for its zoom
# (fitted), destroyed from outside, closed by its scenario, and on a display
# that goes away (a second Xvfb of the test's own): each a close with the
# module's detach line and the registry written back.  Every wait is bounded.
#
#   tools/window-test.sh [BUILD_DIR]     (default build/default)
# Needs xvfb-run, xdotool and ImageMagick (tools/setup-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cedevice=$(realpath "$build/bin/cedevice")

if [ -z "${WINDOW_TEST_INNER:-}" ]; then
  for tool in xvfb-run Xvfb xdotool import compare; do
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
xpid=
finish() {
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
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
first_size=${WIDTH}x${HEIGHT}

# Screenshots: F12 saves the device's screen as cedevice-screen-N.png and says
# so on the debug port.  The device draws on its own thread after a key or a
# click arrives, so a check of what it shows takes screenshots until the
# check holds (or 20 s pass): it waits for the state, never for a time.
shots=0
shot() {  # takes the next screenshot; sets $shot to its file
  shots=$((shots + 1))
  shot=$work/cedevice-screen-$shots.png
  xdotool key --window "$wid" F12
  wait_for 10 grep -q "window: screen saved to cedevice-screen-$shots.png" "$log" || fail "F12 saved no screenshot ($shot)"
  [ -f "$shot" ] || fail "F12 reported $shot but it is missing"
}
shot_until() {  # COMMAND...: screenshots until COMMAND (which reads $shot) succeeds
  local k
  for ((k = 0; k < 100; k++)); do
    shot
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# What the X display shows is the device's screen: the window's part of a
# screenshot of the display, scaled back, against the device's own picture
# (F12), once the window shows what the device drew.
xdotool mousemove $((X + 5)) $((Y + 5))
display_matches() {
  import -window root "$work/display.png"
  convert "$work/display.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -sample 50% "$work/window.png"
  diff=$(compare -metric AE "$work/window.png" "$shot" null: 2>&1 || true)
  [ "$diff" = "0" ]
}
shot_until display_matches || fail "the X display differs from the device's screen in $diff pixels"
# ... and that is the gallery: its dark blue title bar and white list (its
# margin at the left edge, left of the first column of items).
title=$(convert "$work/window.png" -format '%[pixel:p{120,1}]' info:)
list=$(convert "$work/window.png" -format '%[pixel:p{1,100}]' info:)
case "$title" in "srgb(0,48,120)") ;; *) fail "no title bar at the top ($title)";; esac
case "$list" in srgb\(255,255,255\)|white) ;; *) fail "no white list ($list)";; esac

# The gallery's menu by hand: F2 (the Menu soft key) draws it on the device's
# screen, Down highlights its first item (the highlight's blue shows in the
# device's picture), Escape closes it again.
highlight() {  # the number of pixels of the menu's highlight colour in $1
  convert "$1" -fill black +opaque "rgb(0,64,160)" -fill white -opaque "rgb(0,64,160)" -format '%[fx:int(mean*w*h)]' info:
}
menu_highlighted() { [ "$(highlight "$shot")" -gt 200 ]; }
menu_gone() { [ "$(highlight "$shot")" -eq 0 ]; }
xdotool key --window "$wid" F2
xdotool key --window "$wid" Down
shot_until menu_highlighted || fail "F2 and Down showed no highlighted menu item"
xdotool key --window "$wid" Escape
shot_until menu_gone || fail "Escape did not close the menu"

# A click on the list's scroll bar (the window's non-client bar at the right
# edge) below its thumb pages down: the thumb leaves the top of the shaft
# (below the up arrow, which at QVGA is y 20..32); a click above it pages back
# up.  A click on the down arrow scrolls a line (the thumb's first row
# leaves), one on the up arrow back.
pixel() {  # the colour of the device's pixel (x, y) in the screenshot $1
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}
thumb_at_top() { [ "$(pixel "$shot" 235 40)" = "srgb(120,120,120)" ]; }
thumb_left_top() { [ "$(pixel "$shot" 235 40)" = "srgb(220,220,220)" ]; }
thumb_first_row() { [ "$(pixel "$shot" 235 33)" = "srgb(120,120,120)" ]; }
thumb_left_first_row() { [ "$(pixel "$shot" 235 33)" = "srgb(220,220,220)" ]; }
arrows_drawn() { [ "$(pixel "$shot" 228 21)" = "srgb(192,192,192)" ] && [ "$(pixel "$shot" 228 294)" = "srgb(192,192,192)" ]; }
thumb_at_top || fail "no scroll bar thumb at the top of the list"
arrows_drawn || fail "no arrow buttons at the ends of the scroll bar"
xdotool mousemove $((X + 235 * zoom)) $((Y + 250 * zoom)) click 1
shot_until thumb_left_top || fail "a click on the scroll bar did not page down"
xdotool mousemove $((X + 235 * zoom)) $((Y + 40 * zoom)) click 1
shot_until thumb_at_top || fail "a click above the thumb did not page up"
xdotool mousemove $((X + 235 * zoom)) $((Y + 290 * zoom)) click 1
shot_until thumb_left_first_row || fail "a click on the down arrow did not scroll"
xdotool mousemove $((X + 235 * zoom)) $((Y + 26 * zoom)) click 1
shot_until thumb_first_row || fail "a click on the up arrow did not scroll back"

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
# The click's release reaches the list, or the camera when it came up first
# (then the recording keeps the press and the release apart).
wait_for 10 grep -q -e "^tap item 0$" -e "^release 37 55$" "$session" ||
  fail "the tap on the camera item is not in the recording while it runs"
# Time for what follows (a picture the camera took joins the gallery's list
# on its folder timer, 0.5 s), so that the session and its recording both
# see it.
sleep 1.5
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice --record ended with status $status"
grep -q "cedevice: the session is recorded in $session" "$log" || fail "the recording was not reported"
steps=$(grep -v '^#' "$session" | grep -v '^wait ' | tr '\n' ' ')
case "$steps" in
  "start key right key down menu 0 tap item 0 close " | "start key right key down menu 0 press 37 55 release 37 55 close ") ;;
  *) fail "recorded steps: $steps" ;;
esac
grep -q "^# Display: qvga (240x320, 96 dpi)" "$session" || fail "the recording does not name its display"
# The module starts the camera at the press of the tap on its item; when the
# camera is up before the pen is lifted, the release lands on its window,
# which takes a picture ("Camera: saved"): the recording then has the press
# and the release apart, so the played session takes the picture too.
module_lines() {  # the module's and the programs' lines, each once, handles and addresses as 0x#
  grep -E '^\[A\]|^\[AutoTestLib\]|^Camera|^pimg' "$1" | sed -E 's/0x[0-9a-fA-F]+/0x#/g' | awk '!seen[$0]++'
}
module_lines "$log" >"$work/live.lines"
"$cedevice" --device "$work/replayed" --fresh "$session" >"$work/replay.log" 2>&1 || fail "the recording did not play: $(tail -n 3 "$work/replay.log")"
module_lines "$work/replay.log" >"$work/replay.lines"
grep -q "Camera: started" "$work/replay.lines" || fail "the camera did not start when the recording played"
diff -u "$work/live.lines" "$work/replay.lines" >"$work/lines.diff" ||
  fail "the recording played gives other lines than the session: $(cat "$work/lines.diff")"


# A window that does not fit the screen (here 800 x 800): --zoom 2 on the VGA
# display (960 x 1280) is lowered to 1 with a message, and the window lies on
# the screen.  Then the window destroyed from outside (xdotool windowclose, as
# a desktop's "force close" does) closes the gallery as the close button
# does: the module's detach line, the registry written back, status 0.
: >"$log"
(cd "$work" && exec "$cedevice" --window --zoom 2 --display vga --device "$work/fit" --fresh >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: your turn" "$log" || fail "the gallery on the VGA display did not come up"
grep -q "window: --zoom 2 does not fit the screen (800 x 800 free): zoom 1" "$log" || fail "no word of the lowered zoom"
wid=$(xdotool search --name "Galvex device" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 480 ] && [ "$HEIGHT" -eq 640 ] || fail "the VGA window is ${WIDTH}x${HEIGHT}, not 480x640"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 800 ] && [ $((Y + HEIGHT)) -le 800 ] ||
  fail "the VGA window at $X,$Y is not on the 800x800 screen"
grep -q 'DebLogger\\Zone' "$work/fit/registry.reg" && fail "the registry was written before the gallery closed"
xdotool windowclose "$wid"
wait_for 20 grep -q "window: the window was closed from outside: the gallery closes" "$log" ||
  fail "the window destroyed from outside was not taken as a close"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice ended with status $status after its window was destroyed"
grep -q "DLL_PROCESS_DETACH" "$log" || fail "the destroyed window did not close the gallery"
grep -q 'DebLogger\\Zone' "$work/fit/registry.reg" || fail "the registry was not written back after the window was destroyed"

# A scenario that closes the gallery: the window says so, and stays until it
# is closed.
printf 'start\nclose\n' >"$work/close.scn"
: >"$log"
(cd "$work" && exec "$cedevice" --window --device "$work/device" "$work/close.scn" >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: the scenario closed the gallery" "$log" || fail "no word that the scenario closed the gallery"
grep -q "window: your turn" "$log" && fail "the window offered a turn with the gallery closed"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice after a closing scenario ended with status $status"

# The display itself lost (its X server ends, here one of the test's own):
# the same close, the module's detach line and the registry written back.
xpid=
for n in $(seq 90 110); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  if wait_for 10 test -e "/tmp/.X11-unix/X$n"; then break; fi
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  xpid=
done
[ -n "$xpid" ] || fail "no second X display for the display's loss"
: >"$log"
(cd "$work" && DISPLAY=":$n" exec "$cedevice" --window --device "$work/lost" --fresh >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: your turn" "$log" || { kill "$xpid"; fail "the gallery on the second display did not come up"; }
kill "$xpid"
wait "$xpid" 2>/dev/null || true
xpid=
wait_for 20 grep -q "window: the connection to the display was lost: the gallery closes" "$log" ||
  fail "the display's loss was not taken as a close"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice ended with status $status after the display was lost"
grep -q "DLL_PROCESS_DETACH" "$log" || fail "the display's loss did not close the gallery"
grep -q 'DebLogger\\Zone' "$work/lost/registry.reg" || fail "the registry was not written back after the display was lost"

# A press held on the camera item until the camera is up: the release goes to
# the camera, which takes a picture; the recording keeps press and release
# apart, and played again the camera takes its picture too.
session=$work/held.scn
: >"$log"
(cd "$work" && exec "$cedevice" --window --zoom $zoom --device "$work/held-device" --fresh --record "$session" >"$log" 2>&1) &
pid=$!
wait_for 30 grep -q "window: recording what you do" "$log" || fail "the second recording did not start"
wid=$(xdotool search --name "Galvex device" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 37 * zoom)) $((Y + 55 * zoom)) mousedown 1
wait_for 10 grep -q "Camera: started" "$log" || fail "a press on the camera item did not start the camera"
sleep 0.3
xdotool mouseup 1
wait_for 10 grep -q "Camera: saved" "$log" || fail "the release on the camera took no picture"
sleep 1.5
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "cedevice --record (held press) ended with status $status"
steps=$(grep -v '^#' "$session" | grep -v '^wait ' | tr '\n' ' ')
[ "$steps" = "start press 37 55 release 37 55 close " ] || fail "recorded steps of the held press: $steps"
module_lines "$log" >"$work/held-live.lines"
"$cedevice" --device "$work/held-replayed" --fresh "$session" >"$work/replay.log" 2>&1 || fail "the held press did not play: $(tail -n 3 "$work/replay.log")"
module_lines "$work/replay.log" >"$work/held-replay.lines"
grep -q "Camera: saved" "$work/held-replay.lines" || fail "the camera took no picture when the held press played: $(cat "$session")"
diff -u "$work/held-live.lines" "$work/held-replay.lines" >"$work/lines.diff" ||
  fail "the held press played gives other lines than the session: $(cat "$work/lines.diff")"

echo "window-test: passed (window ${first_size}, display matches the device, the menu by hand, the scroll bar and its arrows, camera started, gallery closed; a scenario, then the user's turn; a recorded session played again with the same $(wc -l <"$work/live.lines") lines; a window too large for the screen fitted, one destroyed from outside and a lost display taken as closes; a scenario that closes the gallery)"
