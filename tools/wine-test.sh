#!/usr/bin/env bash
# The Windows side of the tests, under Wine (./test runs it after the default
# build): installs Wine when it is missing (tools/setup-wine.sh; no Wine is a
# failure, never a silent skip), builds the module and the device's programs
# for Windows (the thumbnail object's FFmpeg too, tools/build-ffmpeg-mingw.sh,
# built once and cached), runs the test of cesim/wincompat in a throw-away Wine
# prefix with the null display driver (it makes no windows), and then plays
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

echo "-- scenarios on the emulated device and under Wine"
tools/crossrun || status=1
exit $status
