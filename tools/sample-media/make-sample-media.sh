#!/usr/bin/env bash
# Makes the sample pictures, GIFs and videos of the bundled device image
# ("\My Documents\My Pictures").  The results are kept in the repository
# (device/image/root/My Documents/My Pictures/); run this again only to change
# them.  Needs ImageMagick (convert) and python3.
set -euo pipefail
cd "$(dirname "$0")"
out="../../device/image/root/My Documents/My Pictures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

conv() { convert -define jpeg:dct-method=integer "$@"; }

# Pictures (JPEG and PNG), 320 x 240 and 240 x 320, small and deterministic.
conv -size 320x240 gradient:'#3a7bd5'-'#f4e2a1' \
     -fill '#e8c872' -draw 'rectangle 0,170 320,240' -fill '#ffdd33' -draw 'circle 250,60 250,85' \
     -strip -quality 70 "$out/Beach.jpg"
conv -size 320x240 xc:'#204020' -fill '#e04070' -draw 'circle 80,120 80,160' \
     -fill '#f0d020' -draw 'circle 180,100 180,130' -fill '#8040e0' -draw 'circle 260,150 260,185' \
     -strip -quality 70 "$out/Flowers.jpg"
conv -size 240x320 gradient:'#ff7e5f'-'#2b1055' -fill '#101018' \
     -draw 'rectangle 0,250 240,320' -fill '#ffd070' -draw 'circle 120,230 120,260' \
     -strip -quality 70 "$out/Sunset.jpg"
conv -size 320x240 xc:'#c8d8e8' -fill '#506070' \
     -draw 'rectangle 20,80 70,240' -draw 'rectangle 90,40 140,240' -draw 'rectangle 160,110 210,240' \
     -draw 'rectangle 230,60 290,240' -strip "PNG24:$out/City.png"
conv -size 320x240 pattern:checkerboard -fill '#d04040' -draw 'rectangle 100,60 220,180' \
     -strip -quality 70 "$out/Pattern.jpg"
conv -size 320x240 radial-gradient:'#fff6c0'-'#c06010' -strip -quality 70 "$out/Lamp.jpg"
conv -size 240x320 gradient:'#0b486b'-'#f56217' -fill white -draw 'polygon 20,300 120,120 220,300' \
     -strip -quality 70 "$out/Mountain.jpg"
conv -size 320x240 xc:'#fafafa' -fill '#2060c0' -draw 'roundrectangle 40,40 280,200 30,30' \
     -strip "PNG24:$out/Sign.png"

# GIFs: one animated (4 frames), one still.
for i in 0 1 2 3; do
  x=$((40 + i * 60))
  convert -size 160x120 xc:'#ffffff' -fill '#e03030' -draw "circle $x,60 $((x + 18)),60" "$tmp/dance$i.gif"
done
convert -delay 20 -loop 0 "$tmp"/dance0.gif "$tmp"/dance1.gif "$tmp"/dance2.gif "$tmp"/dance3.gif \
        -layers Optimize "$out/Dance.gif"
convert -size 160x120 xc:'#ffffff' -fill '#30a030' -draw 'rectangle 30,30 130,90' "$out/Logo.gif"

# Videos: Motion-JPEG AVI files of a few frames.
for i in 0 1 2 3 4 5; do
  conv -size 176x144 gradient:'#102030'-'#4080c0' -fill '#ffffff' \
       -draw "circle $((30 + i * 24)),72 $((40 + i * 24)),72" -strip -quality 60 "$tmp/clip$i.jpg"
done
python3 make-avi.py "$out/Clip01.avi" 5 "$tmp"/clip0.jpg "$tmp"/clip1.jpg "$tmp"/clip2.jpg \
        "$tmp"/clip3.jpg "$tmp"/clip4.jpg "$tmp"/clip5.jpg
python3 make-avi.py "$out/Clip02.avi" 5 "$tmp"/clip5.jpg "$tmp"/clip4.jpg "$tmp"/clip3.jpg
ls -l "$out"
