#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each fuzz target for a bounded time on its seeds:
#   gif_fuzzer  seeds fuzz/corpus/gif and fuzz/regressions
#   drm_fuzzer  protected copies of those seeds (made with drmtool under the
#               fuzz device's key) and the plain seeds
#   vthumb_fuzzer  the sample videos of the device image
# Exits non-zero on a finding; the input that caused it is kept under
# build/fuzz/findings/ (turn it into a case of fuzz/regressions/, see the README
# there).
#   FUZZ_SECONDS  seconds per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target gif_fuzzer drm_fuzzer drmtool vthumb_fuzzer

bin=build/fuzz/bin
findings=build/fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings" "$work/gif" "$work/drm" "$work/drm-seeds"

# The key of the fuzz targets' device (fuzz/FuzzDevice.cpp).
key=510ea7339c026df418bb45e07a912c6f
for f in fuzz/corpus/gif/*.gif fuzz/regressions/v*; do
  "$bin/drmtool" protect --key "$key" "$f" "$work/drm-seeds/$(basename "$f").drm"
done

status=0
run() {
  local target=$1; shift
  echo "== $target: ${seconds}s =="
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$@" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log"
    echo "fuzz-smoke: $target found a problem; the input is in $findings/" >&2
    status=1
  else
    grep -E "^(Done|stat::number_of_executed_units)" "$work/$target.log" || true
  fi
}
run gif_fuzzer "$work/gif" fuzz/corpus/gif fuzz/regressions
run drm_fuzzer "$work/drm" "$work/drm-seeds" fuzz/corpus/gif
mkdir -p "$work/vthumb"
run vthumb_fuzzer "$work/vthumb" "device/image/root/My Documents/My Pictures"
exit $status
