#!/usr/bin/env bash
# Builds FFmpeg's libraries for 32-bit Windows (mingw-w64 i686, static) from
# Debian's own ffmpeg source package, the same version as the libavcodec-dev
# that the emulated device's video-thumbnail object (cesim/vthumb) is built
# with, so that the object's Windows build (tools/build-wine.sh) decodes with
# the same code.  Only what the object uses is configured: the demuxers of the
# containers it accepts, the decoders of the video codecs these carry, their
# parsers, libswscale and libavutil; no programs, devices, filters, network or
# external libraries but zlib (as Debian's build).
#
# Output: the install prefix, printed on the last line (pkg-config files in
# PREFIX/lib/pkgconfig).  Cached: the build is made once per source version and
# configuration, in ${GALVEX_FFMPEG_CACHE:-build/ffmpeg-mingw}; later runs only
# print the prefix.  Needs tools/setup-deps.sh's packages (mingw-w64, nasm,
# libz-mingw-w64-dev, dpkg-dev) and Debian's source archive (a deb-src entry
# for the system's own suites is added when apt has none).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${GALVEX_FFMPEG_CACHE:-$root/build/ffmpeg-mingw}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8
cross=i686-w64-mingw32-

say() { echo "build-ffmpeg-mingw: $*" >&2; }

version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev 2>/dev/null || true)
[ -n "$version" ] || { say "libavcodec-dev is not installed (tools/setup-deps.sh)"; exit 1; }
upstream=${version#*:}
upstream=${upstream%%-*}

# The containers of cesim/vthumb's format list (FrameGrabber.cpp, kFormats:
# "mpeg" is the demuxer mpegps), the video decoders of the codecs they carry,
# and the parsers the raw and transport-stream demuxers need.
demuxers=mov,avi,asf,matroska,mpegps,mpegts,flv,ogg,rm,h263,h264,m4v,hevc
decoders=mjpeg,h263,h263i,h263p,h264,hevc,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4v3,wmv1,wmv2,wmv3,vc1,mpeg1video,mpeg2video,flv,vp6,vp6f,vp8,vp9,theora,rv10,rv20,rv30,rv40
parsers=h263,h264,hevc,mpeg4video,mpegvideo,mjpeg,vc1,vp8,vp9
config=(--enable-cross-compile --arch=x86 --target-os=mingw32 --cross-prefix=$cross --pkg-config=false
        --disable-everything --disable-autodetect --enable-zlib --enable-w32threads
        --disable-programs --disable-doc --disable-network --disable-avdevice --disable-avfilter
        --disable-swresample --disable-postproc --disable-debug --enable-static --disable-shared
        --enable-demuxer=$demuxers --enable-decoder=$decoders --enable-parser=$parsers)
stamp_text="ffmpeg $version ${config[*]}"
key=$(printf '%s' "$stamp_text" | sha1sum | cut -c1-12)
prefix=$cache/$upstream-$key
if [ -f "$prefix/.built" ]; then
  echo "$prefix"
  exit 0
fi

for tool in ${cross}gcc nasm dpkg-source; do
  command -v "$tool" >/dev/null || { say "no $tool (tools/setup-deps.sh installs it)"; exit 1; }
done
[ -f /usr/share/mingw-w64/include/zlib.h ] || [ -f /usr/i686-w64-mingw32/include/zlib.h ] ||
  { say "no zlib for mingw-w64 (libz-mingw-w64-dev, tools/setup-deps.sh)"; exit 1; }

work=$cache/work
rm -rf "$work"
mkdir -p "$work"
# Debian's source package of the installed version.
fetch() { (cd "$work" && apt-get source --download-only -qq "ffmpeg=$version" >/dev/null 2>&1); }
if ! fetch; then
  say "adding a deb-src entry for the system's suites"
  list=/etc/apt/sources.list.d/galvex-deb-src.sources
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # The same archives and suites as the system's binary entries.
  awk 'BEGIN{RS=""; ORS="\n\n"} /Types:[^\n]*deb/ && /debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | $sudo tee "$list" >/dev/null || true
  if [ ! -s "$list" ]; then
    grep -hE '^deb [^#]*debian' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/galvex-deb-src.list >/dev/null || true
    $sudo rm -f "$list"
  fi
  $sudo apt-get update -qq || true
  fetch || { say "apt-get source ffmpeg=$version failed (no deb-src for the version?)"; exit 1; }
fi
dsc=$(ls "$work"/ffmpeg_*.dsc | head -n 1)
say "unpacking $(basename "$dsc")"
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null

say "configuring and building (${jobs} jobs)"
mkdir -p "$work/obj"
(cd "$work/obj" && "$work/src/configure" --prefix="$prefix" "${config[@]}" >"$work/configure.log" 2>&1) ||
  { tail -n 30 "$work/obj/ffbuild/config.log" >&2 || true; say "configure failed"; exit 1; }
make -C "$work/obj" -j "$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; say "make failed"; exit 1; }
make -C "$work/obj" install >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; say "install failed"; exit 1; }
printf '%s\n' "$stamp_text" >"$prefix/.built"
rm -rf "$work"
echo "$prefix"
