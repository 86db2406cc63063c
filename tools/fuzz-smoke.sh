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
#   JOBS          targets fuzzed side by side (default: from the cores and the
#                 free memory, tools/common.sh); each still gets its
#                 FUZZ_SECONDS of one core, so the total budget is the same
#                 on any machine, only the wall time differs
#   FUZZ_BUILD_ONLY=1  only build the targets;  FUZZ_NO_BUILD=1  only run them
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
seconds=${FUZZ_SECONDS:-20}
targets=${FUZZ_TARGETS:-"gif_fuzzer gif_drm_fuzzer drm_fuzzer regfile_fuzzer scenario_fuzzer version_fuzzer icon_fuzzer vthumb_fuzzer"}
fuzz_jobs=${FUZZ_JOBS:-1}
jobs=$(galvex_jobs)

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  # shellcheck disable=SC2086
  tree_ready fuzz fuzz-smoke build/fuzz-build.log $targets drmtool
fi
[ -n "${FUZZ_BUILD_ONLY:-}" ] && exit 0
tree_lock fuzz shared fuzz-smoke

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

fuzz_one() {  # target: fuzzes it, its output in $work/TARGET.log and a summary in $work/TARGET.sum
  local target=$1 corpus=$work/$1 log=$work/$1.log fork=() seed_dirs=()
  [ -n "${FUZZ_KEEP:-}" ] && corpus=$FUZZ_KEEP/$target
  mkdir -p "$corpus"
  [ "$fuzz_jobs" -gt 1 ] && fork=(-fork="$fuzz_jobs")
  seeds "$target"
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "${fork[@]}" "$corpus" "${seed_dirs[@]}" >"$log" 2>&1; then
    { tail -n 60 "$log"; echo "fuzz-smoke: $target found a problem; the input is in $findings/"; } >"$work/$target.sum"
    return 1
  fi
  local runs
  runs=$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(grep -E "^#[0-9]+: cov" "$log" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
  echo "$target: ${seconds}s x $fuzz_jobs, ${runs:-?} runs, no finding" >"$work/$target.sum"
}

# The targets side by side, $jobs at a time.
parallel=$((jobs / fuzz_jobs))
[ "$parallel" -ge 1 ] || parallel=1
echo "fuzz-smoke: $(wc -w <<<"$targets") targets, ${seconds}s each, $parallel at a time"
declare -A pid_target=()
status=0
finish_one() {
  local done_pid st=0
  wait -n -p done_pid || st=$?
  local t=${pid_target[$done_pid]}
  unset "pid_target[$done_pid]"
  if [ $st -ne 0 ]; then status=1; cat "$work/$t.sum" >&2; else cat "$work/$t.sum"; fi
  [ -n "${STAGE_RESULTS:-}" ] && if [ $st -eq 0 ]; then echo "pass $t" >>"$STAGE_RESULTS"; else echo "fail $t" >>"$STAGE_RESULTS"; fi
  return 0
}
for target in $targets; do
  [ ${#pid_target[@]} -ge "$parallel" ] && finish_one
  fuzz_one "$target" &
  pid_target[$!]=$target
done
while [ ${#pid_target[@]} -gt 0 ]; do finish_one; done
exit $status
