#!/usr/bin/env bash
# Runs the per-call benchmark on the emulated device and under Wine in one
# sitting: builds bench/percall.cpp with mingw-w64 (i686, the real Win32
# headers), makes a throw-away Wine prefix with the null display driver, then
# alternates the two programs RUNS times (default 5) and prints, per row, the
# median of the runs' medians with the spread (lowest..highest) and the
# device / Wine ratio.  Arguments after RUNS go to both programs.
#   bench/percall-wine.sh [RUNS] [--items N] [--calls N] [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
device=build/default/bin/percall
[ -x "$device" ] || { echo "percall-wine: build the default preset with benchmarks first" >&2; exit 1; }
command -v wine >/dev/null || { echo "percall-wine: no wine (tools/setup-wine.sh)" >&2; exit 1; }
out=build/mingw-bench
mkdir -p "$out"
${MINGW_CXX:-i686-w64-mingw32-g++} -std=c++17 -O2 -DUNICODE -D_UNICODE -o "$out/percall.exe" bench/percall.cpp \
  -static -lcomctl32 -lgdi32 -luser32 -ladvapi32
prefix=$(mktemp -d "${TMPDIR:-/tmp}/percall-wine-XXXXXX")
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
results=$(mktemp)
for ((r = 0; r < runs; ++r)); do
  "$device" "$@" | sed 's/^/device\t/' >>"$results"
  (cd "$out" && wine percall.exe "$@") | tr -d '\r' | sed 's/^/wine\t/' >>"$results"
done
awk -F'\t' '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    lo = a[1]; hi = a[n]
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { if (!($2 in seen)) { seen[$2] = 1; order[++rows] = $2 } v[$1, $2] = v[$1, $2] " " $3 }
  END {
    printf "| Call | device ns (spread) | Wine ns (spread) | device / Wine |\n|---|---|---|---|\n"
    for (i = 1; i <= rows; ++i) {
      k = order[i]
      d = median(v["device", k]); dlo = lo; dhi = hi
      w = median(v["wine", k]); wlo = lo; whi = hi
      printf "| %s | %.0f (%.0f..%.0f) | %.0f (%.0f..%.0f) | %.3f |\n", k, d, dlo, dhi, w, wlo, whi, (w > 0 ? d / w : 0)
    }
  }' "$results"
rm -f "$results"
