#!/usr/bin/env bash
# Makes the sample videos of the bundled device image beside Clip01.avi and
# Clip02.avi ("\My Documents\My Pictures"): small files of the kinds a phone of
# the device's time shot and received, each showing its own colour and shape so
# that a thumbnail shows which clip (and which frame) it came from.
#
#   Harbour.3gp   H.263 176x144 (12:11 samples, shown 192x144) with AAC audio
#                 (3GP; Debian's ffmpeg has no AMR encoder): red, a yellow circle
#   Party.3g2     MPEG-4 Part 2 176x144 (3G2): green, a white triangle
#   Fadein.mp4    H.264 176x144 (MP4): one second of black, half a second of
#                 fade-in, then blue with a white square
#   Trailer.m4v   MPEG-4 Part 2 (M4V), stored 144x144 with a sample aspect ratio
#                 of 4:3, so it is shown 192x144: orange, a black ellipse that
#                 shows as a circle
#   Portrait.mp4  H.264, stored 320x240 turned a quarter, with a 90 degree
#                 rotation flag: shown upright 240x320, purple with a yellow
#                 band at the top and a white triangle pointing up
#   Meeting.wmv   WMV 8 in ASF: teal, a magenta cross
#   Damaged.mp4   4 KB of random bytes under a video's name (no video at all)
#
# and, for the tests of the object, in tests/cesim/vthumb/data: Voice.3gp, a
# 3GP with a sound track and no video, and Quadrants.mp4, H.264 128x96 in
# four coloured quarters (red top left, green top right, blue bottom left,
# white bottom right), so that every turn and mirror of it looks different.  DarkEnd.ts:
# H.264 64x48 in MPEG-TS, 2 s at 25 frames/s, keyframes at frames 0 and 48 of
# 50, black from frame 48 on: the automatic choice starts at that keyframe,
# two frames before the end, which the decoder (with B-frames) gives only
# when it is drained.
#
# The results are kept in the repository; run this again only to change them.
# Needs Debian's ffmpeg (with libx264), ImageMagick (convert) and python3.
set -euo pipefail
cd "$(dirname "$0")"
out="../../device/image/root/My Documents/My Pictures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# still picture -> video of $2 seconds at 10 frames per second
still() { local pic=$1 secs=$2; shift 2; ff -loop 1 -framerate 10 -t "$secs" -i "$pic" "$@"; }

# H.263 at 176x144 has 12:11 samples: drawn 192x144 and squeezed, so that it shows round
convert -size 192x144 xc:'#c02020' -fill '#ffe030' -draw 'circle 96,72 96,112' -resize '176x144!' "$tmp/harbour.png"
still "$tmp/harbour.png" 2 -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" -shortest \
      -map_metadata -1 -c:v h263 -q:v 6 -pix_fmt yuv420p -c:a aac -b:a 12k -ac 1 -f 3gp "$out/Harbour.3gp"

convert -size 176x144 xc:'#20a040' -fill white -draw 'polygon 88,24 30,120 146,120' "$tmp/party.png"
still "$tmp/party.png" 2 -c:v mpeg4 -q:v 6 -pix_fmt yuv420p -f 3g2 "$out/Party.3g2"

convert -size 176x144 xc:'#2040d0' -fill white -draw 'rectangle 58,42 118,102' "$tmp/fadein.png"
still "$tmp/fadein.png" 6 -vf "fade=in:st=1:d=0.5" -c:v libx264 -preset veryslow -crf 30 -pix_fmt yuv420p \
      -bitexact "$out/Fadein.mp4"

# drawn 192x144 and squeezed to 144x144; a 4:3 sample aspect ratio widens it again
convert -size 192x144 xc:'#e08020' -fill black -draw 'circle 96,72 96,122' -resize '144x144!' "$tmp/trailer.png"
still "$tmp/trailer.png" 2 -vf "setsar=4/3" -c:v mpeg4 -q:v 6 -pix_fmt yuv420p -f ipod "$tmp/trailer.m4v"
ff -i "$tmp/trailer.m4v" -c copy -f ipod "$out/Trailer.m4v"

# the upright picture, stored turned a quarter clockwise, flagged to be turned back
convert -size 240x320 xc:'#8020a0' -fill '#ffe020' -draw 'rectangle 0,0 240,80' \
        -fill white -draw 'polygon 120,110 60,220 180,220' -rotate 90 "$tmp/portrait.png"
still "$tmp/portrait.png" 2 -c:v libx264 -preset veryslow -crf 30 -pix_fmt yuv420p "$tmp/portrait.mp4"
ff -i "$tmp/portrait.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/Portrait.mp4"

convert -size 176x144 xc:'#20a0a0' -fill '#e020c0' -draw 'rectangle 76,20 100,124' -draw 'rectangle 30,60 146,84' \
        "$tmp/meeting.png"
still "$tmp/meeting.png" 2 -c:v wmv2 -q:v 6 -pix_fmt yuv420p -f asf "$out/Meeting.wmv"

python3 -c 'import random, sys; r = random.Random(8); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(4096)))' \
        >"$out/Damaged.mp4"
ls -l "$out"

# For the object's tests: a 3GP with a sound track and no video.
data=../../tests/cesim/vthumb/data
mkdir -p "$data"
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1" -map_metadata -1 -c:a aac -b:a 8k -ac 1 \
   -f 3gp "$data/Voice.3gp"
convert -size 128x96 xc:white -fill '#e02020' -draw 'rectangle 0,0 63,47' -fill '#20c020' -draw 'rectangle 64,0 127,47' \
        -fill '#2020e0' -draw 'rectangle 0,48 63,95' "$tmp/quadrants.png"
still "$tmp/quadrants.png" 1 -c:v libx264 -preset veryslow -crf 30 -pix_fmt yuv420p -map_metadata -1 -bitexact \
      -f mp4 "$data/Quadrants.mp4"
ff -f lavfi -i "testsrc2=size=64x48:rate=25:duration=2,format=yuv420p" \
   -vf "geq=lum='if(gte(N\,48)\,10\,lum(X\,Y))':cb='if(gte(N\,48)\,128\,cb(X\,Y))':cr='if(gte(N\,48)\,128\,cr(X\,Y))'" \
   -map_metadata -1 -c:v libx264 -g 1000 -force_key_frames "expr:eq(n,0)+eq(n,48)" -bf 3 -bitexact -f mpegts \
   "$data/DarkEnd.ts"
ls -l "$data"
