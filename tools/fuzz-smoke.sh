#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each fuzz target for a bounded time on its seeds:
#   gif_fuzzer       seeds fuzz/corpus/gif and fuzz/regressions
#   gif_drm_fuzzer   the same seeds (the target seals each input itself)
#   drm_fuzzer       protected copies of those seeds (made with drmtool under
#                    the fuzz device's key) and the plain seeds
#   regfile_fuzzer   fuzz/corpus/reg and the bundled registry
#   scenario_fuzzer  fuzz/corpus/scenario and the shipped scenarios
#   version_fuzzer   fuzz/corpus/version (program files made by mkpe)
#   icon_fuzzer      fuzz/corpus/res (resource files with icons)
#   vthumb_fuzzer    the sample videos of the device image
# Exits non-zero on a finding; the input that caused it is kept under
# build/fuzz/findings/ (turn it into a case of fuzz/regressions/, see the README
# there).
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_TARGETS  the targets to run (default: all of the above)
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1; more use
#                 libFuzzer's -fork mode)
#   FUZZ_KEEP     a folder that keeps each target's grown corpus (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
targets=${FUZZ_TARGETS:-"gif_fuzzer gif_drm_fuzzer drm_fuzzer regfile_fuzzer scenario_fuzzer version_fuzzer icon_fuzzer vthumb_fuzzer"}
fuzz_jobs=${FUZZ_JOBS:-1}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz -j "$jobs" --target $targets drmtool

bin=build/fuzz/bin
findings=build/fuzz/findings
# Scratch corpora on the memory file system when there is one.
tmpbase=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && tmpbase=/dev/shm
work=$(mktemp -d "$tmpbase/galvex-fuzz-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings" "$work/drm-seeds"

# The key of the fuzz targets' device (fuzz/FuzzDevice.cpp).
key=510ea7339c026df418bb45e07a912c6f
for f in fuzz/corpus/gif/*.gif fuzz/regressions/v*; do
  "$bin/drmtool" protect --key "$key" "$f" "$work/drm-seeds/$(basename "$f").drm"
done

seeds() {  # target: sets seed_dirs to its seed folders
  case $1 in
    gif_fuzzer | gif_drm_fuzzer) seed_dirs=(fuzz/corpus/gif fuzz/regressions) ;;
    drm_fuzzer) seed_dirs=("$work/drm-seeds" fuzz/corpus/gif) ;;
    regfile_fuzzer) seed_dirs=(fuzz/corpus/reg device/image) ;;
    scenario_fuzzer) seed_dirs=(fuzz/corpus/scenario scenarios) ;;
    version_fuzzer) seed_dirs=(fuzz/corpus/version) ;;
    icon_fuzzer) seed_dirs=(fuzz/corpus/res) ;;
    vthumb_fuzzer) seed_dirs=("device/image/root/My Documents/My Pictures") ;;
    *) echo "fuzz-smoke: no seeds for $1" >&2; return 1 ;;
  esac
  [ -d "fuzz/regressions/$1" ] && seed_dirs+=("fuzz/regressions/$1")
  return 0
}

status=0
for target in $targets; do
  corpus=$work/$target
  [ -n "${FUZZ_KEEP:-}" ] && corpus=$FUZZ_KEEP/$target
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s x $fuzz_jobs =="
  log=$work/$target.log
  fork=()
  [ "$fuzz_jobs" -gt 1 ] && fork=(-fork="$fuzz_jobs")
  seeds "$target"
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "${fork[@]}" "$corpus" "${seed_dirs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz-smoke: $target found a problem; the input is in $findings/" >&2
    status=1
  elif [ "$fuzz_jobs" -gt 1 ]; then
    grep -E "^#[0-9]+: cov" "$log" | tail -n 1 || true
  else
    grep -E "^(#[0-9]+.*DONE|Done|stat::number_of_executed_units)" "$log" || true
  fi
done
exit $status
