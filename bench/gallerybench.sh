#!/usr/bin/env bash
# gallerybench: the gallery (cedevice, the default scenario) over folders of
# real files, against the peer's command line, whole process.
#
#   bench/gallerybench.sh [--rounds N] [--clips DIR] [--cedevice LABEL=PROGRAM]...
#
# Cases, each a kept device (cedevice --device) in the cache folder:
#   base     the bundled image as it is
#   cold     twelve copies of clips/hd720-60.mp4 in the camera folder, the
#            video-thumbnail object's cache removed before each run (the
#            gallery's first opening of the folder)
#   warm     the same device with the cache the run before left (the second opening)
#   slow     ten copies of clips/slow4k.mp4, each of which runs into the
#            object's time limit
#   jpeg     ten 8192 x 8192 JPEG photographs (made once with ImageMagick)
#   peer x12 twelve runs of `ffmpegthumbnailer -s 96` on hd720-60.mp4, one after another
# Every round runs every case of every program in turn; the table shows the
# median over the rounds [fastest-slowest] in seconds, and the peak memory
# (maximum resident set, MB) of the median run.  The clips come from
# bench/make-clips.sh; copies are hard links.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=5
clips="$here/../build/default/bench-cache/clips"
progs=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --clips) clips=$2; shift 2 ;;
    --cedevice) progs+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--clips DIR] [--cedevice LABEL=PROGRAM]..." >&2; exit 2 ;;
  esac
done
[ ${#progs[@]} -gt 0 ] || progs=("cedevice=$here/../build/default/bin/cedevice")
for f in hd720-60.mp4 slow4k.mp4; do
  [ -s "$clips/$f" ] || { echo "gallerybench: $clips/$f missing: run bench/make-clips.sh" >&2; exit 1; }
done
work="$here/../build/default/bench-cache/gallerybench"
mkdir -p "$work"
if [ ! -s "$work/large-09.jpg" ]; then
  convert=$(command -v magick || command -v convert-im6.q16 || command -v convert)
  "$convert" -size 8192x8192 gradient:'#2060a0-#f0e0c0' -quality 85 "$work/large-00.jpg"
  for i in 01 02 03 04 05 06 07 08 09; do cp "$work/large-00.jpg" "$work/large-$i.jpg"; done
fi

camera="root/My Documents/My Pictures"
# Makes the kept device of a program's case once.
prepare() {
  local prog=$1 dev=$2 kind=$3
  [ -d "$dev/root" ] && return 0
  "$prog" --device "$dev" --fresh >/dev/null 2>&1
  case $kind in
    videos) for i in $(seq -f %02g 1 12); do ln -f "$clips/hd720-60.mp4" "$dev/$camera/Clip720-$i.mp4"; done ;;
    slow) for i in $(seq -f %02g 1 10); do ln -f "$clips/slow4k.mp4" "$dev/$camera/Slow-$i.mp4"; done ;;
    jpeg) for i in $(seq -f %02g 0 9); do ln -f "$work/large-$i.jpg" "$dev/$camera/Large-$i.jpg"; done ;;
  esac
}

declare -A T M
run() {  # label case command...
  local key="$1/$2" out
  shift 2
  /usr/bin/time -o "$work/time.out" -f '%e %M' "$@" >/dev/null 2>&1 || true
  out=$(tail -1 "$work/time.out")
  T[$key]+="${out% *} "
  M[$key]+="${out#* } "
}

cases="base cold warm slow jpeg"
for entry in "${progs[@]}"; do
  label=${entry%%=*} prog=${entry#*=}
  rm -rf "$work/$label"
  for c in base videos slow jpeg; do prepare "$prog" "$work/$label/$c" "$c"; done
  "$prog" --device "$work/$label/videos" >/dev/null 2>&1  # leaves the cache for "warm"
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq 1 "$rounds"); do
  for entry in "${progs[@]}"; do
    label=${entry%%=*} prog=${entry#*=}
    run "$label" base "$prog" --device "$work/$label/base"
    rm -rf "$work/$label/videos/root/Windows/VideoThumb"
    run "$label" cold "$prog" --device "$work/$label/videos"
    run "$label" warm "$prog" --device "$work/$label/videos"
    run "$label" slow "$prog" --device "$work/$label/slow"
    run "$label" jpeg "$prog" --device "$work/$label/jpeg"
  done
  run peer x12 bash -c "for i in \$(seq 12); do ffmpegthumbnailer -s 96 -i '$clips/hd720-60.mp4' -o '$work/peer.png'; done"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

stat() {  # values... -> "median [min-max]" with the median's position
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m=v[int((NR+1)/2)]; printf "%.2f [%.2f-%.2f]", m, v[1], v[NR]}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
peer=$(median ${T[peer/x12]})
echo
echo "$rounds rounds; seconds, median [fastest-slowest]; peak memory in MB (median run); peer x12: $(stat ${T[peer/x12]}) s"
echo
echo "| program | case | seconds | over base | / peer x12 | memory MB |"
echo "|---|---|---|---|---|---|"
for entry in "${progs[@]}"; do
  label=${entry%%=*}
  base=$(median ${T[$label/base]})
  for c in $cases; do
    t=$(median ${T[$label/$c]})
    mem=$(median ${M[$label/$c]})
    awk -v l="$label" -v c="$c" -v s="$(stat ${T[$label/$c]})" -v t="$t" -v b="$base" -v p="$peer" -v m="$mem" \
      'BEGIN {printf "| %s | %s | %s | %.2f | %.2f | %.0f |\n", l, c, s, t - b, (t - b) / p, m / 1024}'
  done
done
