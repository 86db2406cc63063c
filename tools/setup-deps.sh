#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.  Safe to run
# again: it only calls apt-get when something is missing.  Quiet: one line on
# the terminal, apt's output in build/setup.log (its end on a failure).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libpng-dev libjpeg62-turbo-dev libssl-dev libgif-dev giflib-tools imagemagick
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  # FFmpeg for the Windows build of the thumbnail object (tools/build-ffmpeg-mingw.sh)
  dpkg-dev nasm libz-mingw-w64-dev
  python3
  # video decoding for the device's thumbnail object, and its benchmark peer
  ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libffmpegthumbnailer-dev ffmpegthumbnailer
  # the log benchmark's peer
  libspdlog-dev
  # the live device window and real text
  libsdl2-dev libx11-dev libfreetype-dev fonts-dejavu-core fonts-droid-fallback
  # the live window's test under a virtual X display
  xvfb xdotool
)

# One dpkg-query for all of them (a warm ./run waits for this).
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
install() {
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
[ -n "$sudo" ] && { $sudo -n true 2>/dev/null || sudo -v; }  # ask for the password before the output goes to the log
what="${#missing[@]} Debian packages"
[ ${#missing[@]} -eq 1 ] && what="the Debian package ${missing[0]}"
quiet_step "installing $what" build/setup.log install
