#!/usr/bin/env bash
# The Windows side of the tests, under Wine (./test runs it after the default
# build): installs Wine when it is missing (tools/setup-wine.sh; no Wine is a
# failure, never a silent skip), builds the module and the device's programs
# for Windows (the thumbnail object's FFmpeg too, tools/build-ffmpeg-mingw.sh,
# built once and cached), runs the test of cesim/wincompat in a throw-away Wine
# prefix with the null display driver (it makes no windows), runs the probes
# of desktop Win32 behaviour that the emulator follows (tests/cesim/wm/*probe.cpp,
# built by tools/build-wine.sh) and compares what each prints with what it
# printed when its behaviour was last recorded (tests/cesim/wm/NAME.expected;
# a difference in three tries fails the step, naming the probe; WINE_PROBES_RECORD=1 writes
# the files anew instead, after a deliberate look at the difference), and then plays
# every shipped scenario on the emulated device and under Wine and compares
# them (tools/crossrun: on three display profiles, each with a virtual X
# display of its own, Xvfb, that it starts and stops, and Wine's X11 display
# driver), which fails on any unexplained difference.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! tools/setup-wine.sh; then
  echo "wine-test: Wine could not be installed: the Windows runs cannot be made" >&2
  exit 1
fi
for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null 2>&1 || { echo "wine-test: no $tool after tools/setup-wine.sh" >&2; exit 1; }
done
[ -x build/default/bin/cedevice ] || { echo "wine-test: build the default preset first" >&2; exit 1; }
# (./test builds them in a stage of their own and says so with WINE_TEST_BUILT=1.)
if [ -z "${WINE_TEST_BUILT:-}" ]; then
  tools/build-mingw.sh >/dev/null
  tools/build-wine.sh >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-test-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- wincompat under Wine"
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "wine-test: wineboot failed" >&2; exit 1; }
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
wineserver -w
status=0
timeout 120 wine build/wine/test/wincompat_test.exe || status=1

# The probes: name, arguments, display driver, screen size (X11 only); each
# prints only what it asks of the system, in an order that does not depend
# on timing.
probes=(
  "activationprobe|||null"
  "focusprobe|||null"
  "occludedprobe|||null"
  "win32probe|||null"
  "lvlayoutprobe|||null"
  "lvstateprobe|||null"
  "lvfocusprobe|||null"
  "windowposprobe|||null"
  "scrollbarprobe|||null"
  "classnameprobe|||null"
  "ownerprobe|||null"
  "occludedprobe|-x11||x11|240x320"
  "ownerprobe|-x11||x11|240x320"
  "listpaintprobe|||x11|240x320"
  "listpaintprobe|-landscape|landscape|x11|320x240"
)
echo "-- the Wine probes"
mkdir -p "$work/probes"
# A probe whose output differs from its record is played again, up to three
# times in all: its threads and the display server are real, and on a heavily
# loaded machine a probe's fixed pauses may end before another thread has
# acted.  A difference every time fails the step; one that went away is
# named with its diff, so a flaky probe shows.
run_probe() {  # name suffix args: runs it, compares (or records) its output
  local try
  for try in 1 2 3; do
    run_probe_once "$@" "$try" && return
    [ -n "${probe_retry:-}" ] || return 0
  done
  echo "wine-test: probe $1$2 differed from its record in all three tries" >&2
  cat "$work/probes/$1$2.txt.diff" >&2
  status=1
}
run_probe_once() {  # name suffix args try: one run; 1 with probe_retry set for a difference
  local name=$1 suffix=$2 args=$3 try=$4 out="$work/probes/$1$2.txt" expected="tests/cesim/wm/$1$2.expected"
  probe_retry=
  # shellcheck disable=SC2086
  if ! timeout 120 wine "build/wine/probes/$name.exe" $args >"$out.raw" 2>"$work/probes/$name$suffix.err"; then
    echo "wine-test: probe $name$suffix failed (exit status or time-out); its errors: $work/probes/$name$suffix.err" >&2
    cat "$work/probes/$name$suffix.err" >&2
    status=1
    return 0
  fi
  tr -d '\r' <"$out.raw" >"$out"
  if [ -n "${WINE_PROBES_RECORD:-}" ]; then
    cp "$out" "$expected"
    echo "wine-test: recorded $expected"
  elif ! diff -u "$expected" "$out" >"$out.diff"; then
    echo "wine-test: probe $name$suffix (try $try) printed something else than $expected (what Win32 did" \
         "when it was recorded; the emulator's tests rest on it):" >&2
    cat "$out.diff" >&2
    cp "$out.diff" "$out.try$try.diff"
    probe_retry=1
    return 1
  elif [ "$try" -gt 1 ]; then
    echo "probe $name$suffix: as recorded on try $try (the earlier tries' differences: $work/probes/$name$suffix.txt.try*.diff)"
  else
    echo "probe $name$suffix: as recorded"
  fi
}
for p in "${probes[@]}"; do
  IFS='|' read -r name suffix args driver size <<<"$p"
  if [ "$driver" = null ]; then run_probe "$name" "$suffix" "$args"; fi
done
# The X11 display driver on a virtual display of the probe's screen size.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null
wineserver -w
for p in "${probes[@]}"; do
  IFS='|' read -r name suffix args driver size <<<"$p"
  [ "$driver" = x11 ] || continue
  rm -f "$work/xvfb.display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/xvfb.display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
  if [ ! -s "$work/xvfb.display" ]; then
    echo "wine-test: Xvfb did not start for probe $name$suffix" >&2
    status=1
  else
    DISPLAY=":$(head -n 1 "$work/xvfb.display")" run_probe "$name" "$suffix" "$args"
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
done

echo "-- scenarios on the emulated device and under Wine"
tools/crossrun || status=1
exit $status
