#!/usr/bin/env bash
# Makes the second picture folder of the bundled device image,
# "\My Documents\Holiday": 18 mixed items (pictures, videos, still and
# animated GIFs, and one damaged video), more than the 12 thumbnail overlays
# the module makes at first, so that a normal run shows the overlay set grow;
# and inside it the folder "\My Documents\Holiday\Summer by the sea", whose
# path (39 characters) is longer than the 38 characters of a list view's text
# that the module compares.  The results are kept in the repository; run this
# again only to change them.  Needs ImageMagick (convert); the videos are
# copies of the camera folder's sample clips.
set -euo pipefail
cd "$(dirname "$0")"
out="root/My Documents/Holiday"
long="$out/Summer by the sea"
clips="root/My Documents/My Pictures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out" "$long"

pic() {  # NAME SIZE DRAWING...
  local name=$1 size=$2
  shift 2
  convert -define jpeg:dct-method=integer -size "$size" "$@" -strip -quality 70 "$out/$name"
}

pic Arrival.jpg 320x240 gradient:'#87ceeb'-'#ffffff' -fill '#404040' -draw 'rectangle 0,200 320,240' \
    -fill '#c03030' -draw 'rectangle 120,120 200,200'
pic Boats.jpg 320x240 gradient:'#1e90ff'-'#003060' -fill '#ffffff' -draw 'polygon 60,180 100,90 100,180' \
    -draw 'polygon 200,190 240,80 240,190'
pic Cliffs.png 320x240 xc:'#6fa8dc' -fill '#8b6b4a' -draw 'polygon 0,240 0,80 140,120 180,240'
pic Dunes.jpg 320x240 gradient:'#f6d365'-'#fda085' -fill '#c08040' -draw 'ellipse 100,240 160,60 180,360'
pic Harbour.jpg 240x320 gradient:'#355c7d'-'#c06c84' -fill '#202020' -draw 'rectangle 30,220 210,320'
pic Lighthouse.jpg 240x320 xc:'#a0c8f0' -fill '#ffffff' -draw 'rectangle 100,80 140,300' \
    -fill '#d02020' -draw 'rectangle 100,140 140,170' -draw 'rectangle 100,220 140,250'
pic Market.png 320x240 xc:'#fff8e0' -fill '#e07020' -draw 'circle 80,120 80,160' \
    -fill '#30a030' -draw 'circle 160,120 160,160' -fill '#c02060' -draw 'circle 240,120 240,160'
pic Picnic.jpg 320x240 pattern:checkerboard -fill '#2080d0' -draw 'rectangle 0,0 320,80'
pic Tide.jpg 320x240 gradient:'#00c0c0'-'#004060'
pic Shell.jpg 320x240 radial-gradient:'#ffe0f0'-'#a04070'
pic Sunrise.jpg 240x320 gradient:'#ffb347'-'#ffcc33' -fill '#ff6600' -draw 'circle 120,200 120,250'

# GIFs: two animated (several frames), two still.
for i in 0 1 2; do
  convert -size 160x120 xc:'#10206a' -fill '#ffe040' -draw "circle $((40 + i * 40)),60 $((52 + i * 40)),60" \
    "$tmp/bunting$i.gif"
  convert -size 160x120 xc:'#f0f0f0' -fill '#2070e0' -draw "rectangle 20,$((20 + i * 30)) 140,$((40 + i * 30))" \
    "$tmp/wave$i.gif"
done
convert -delay 30 -loop 0 "$tmp"/bunting?.gif "$out/Bunting.gif"
convert -delay 30 -loop 0 "$tmp"/wave?.gif "$out/Waves.gif"
convert -size 160x120 xc:'#ffffff' -fill '#d03030' -draw 'circle 80,60 80,100' "$out/Ball.gif"
convert -size 160x120 xc:'#204020' -fill '#f0f0f0' -draw 'rectangle 40,30 120,90' "$out/Postcard.gif"

# Videos: the sample clips under other names, and a damaged one that no
# thumbnail can be made of.
cp "$clips/Clip01.avi" "$out/Ferry.avi"
cp "$clips/Clip02.avi" "$out/Swim.avi"
cp "$clips/Clip01.avi" "$out/Waterski.avi"
head -c 600 /dev/zero | tr '\0' 'x' >"$out/Damaged.avi"

# The folder with the long path: a picture and a video.
pic "../Holiday/Summer by the sea/Beach hut.jpg" 320x240 gradient:'#ffe080'-'#80c0ff' \
    -fill '#e04040' -draw 'rectangle 130,100 190,200'
cp "$clips/Clip02.avi" "$long/Surf.avi"
