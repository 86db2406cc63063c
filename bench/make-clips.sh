#!/usr/bin/env bash
# Makes the benchmark's video clips of the sizes and kinds a user's camera and
# downloads give, from FFmpeg's own test source (testsrc2), into DIR (default
# build/default/bench-cache/clips).  Nothing of it is kept in the repository;
# a clip that is already there is not made again.
#
#   vga30.mp4       H.264 640x480, 30 s, 30 frames/s, the encoder's default
#                   keyframe interval of 250 frames
#   hd720-60.mp4    H.264 1280x720, 60 s
#   hd1080-20.mp4   H.264 1920x1080, 20 s
#   cif60.3gp       MPEG-4 Part 2 352x288, 60 s, in 3GP
#   mjpeg20.avi     Motion-JPEG 640x480, 20 s, in AVI
#   fade720.mp4     H.264 1280x720, 30 s: black up to 4 s, a one-second fade-in,
#                   then the picture (the automatic choice must not take black)
#   portrait1080.mp4  H.264 stored 1920x1080 with a 90 degree rotation flag
#                   (a phone held upright), 20 s
#   anamorphic.mp4  H.264 stored 720x576 with 16:15 samples, shown 768x576, 20 s
#   slow4k.mp4      H.264 4096x2304 4:4:4, lossless, 36 frames of dark noise: every
#                   frame is passed over as dark and each costs a large part
#                   of a second to decode, so a request runs into the object's
#                   time limit (for the time budget's benchmark)
#
#   bench/make-clips.sh [DIR]
# Needs Debian's ffmpeg (with libx264).
set -euo pipefail
dir=${1:-"$(dirname "$0")/../build/default/bench-cache/clips"}
mkdir -p "$dir"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
clip() {
  local name=$1
  shift
  [ -s "$dir/$name" ] && return 0
  echo "making $dir/$name" >&2
  ff "$@" "$dir/.$name" && mv "$dir/.$name" "$dir/$name"
}
src() { echo "testsrc2=size=$1:rate=${3:-30}:duration=$2"; }

clip vga30.mp4 -f lavfi -i "$(src 640x480 30)" -c:v libx264 -pix_fmt yuv420p
clip hd720-60.mp4 -f lavfi -i "$(src 1280x720 60)" -c:v libx264 -pix_fmt yuv420p
clip hd1080-20.mp4 -f lavfi -i "$(src 1920x1080 20)" -c:v libx264 -pix_fmt yuv420p
clip cif60.3gp -f lavfi -i "$(src 352x288 60 25)" -c:v mpeg4 -q:v 5 -pix_fmt yuv420p -f 3gp
clip mjpeg20.avi -f lavfi -i "$(src 640x480 20 25)" -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -f avi
clip fade720.mp4 -f lavfi -i "$(src 1280x720 30)" -vf "fade=in:st=4:d=1" -c:v libx264 -pix_fmt yuv420p
if [ ! -s "$dir/portrait1080.mp4" ]; then
  clip .portrait-stored.mp4 -f lavfi -i "$(src 1920x1080 20)" -c:v libx264 -pix_fmt yuv420p
  clip portrait1080.mp4 -i "$dir/.portrait-stored.mp4" -c copy -metadata:s:v:0 rotate=90
  rm -f "$dir/.portrait-stored.mp4"
fi
clip anamorphic.mp4 -f lavfi -i "$(src 720x576 20 25)" -vf setsar=16/15 -c:v libx264 -pix_fmt yuv420p
clip slow4k.mp4 -f lavfi -i "nullsrc=size=4096x2304:rate=10:duration=3.6,geq=lum='random(1)*30':cb='120+random(2)*16':cr='120+random(3)*16'" \
  -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv444p
ls -l "$dir" >&2
