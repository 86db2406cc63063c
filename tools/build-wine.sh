#!/usr/bin/env bash
# Builds the device's programs for desktop Windows (32-bit, mingw-w64, real
# Win32 headers, the system's common controls and codecs), from the same
# sources as the emulated device's: the gallery stand-in with the scenario
# player ("pimg.exe"), the camera, the GIF player, gwes and the picture-picker
# hosts, with the Windows CE functions of cesim/wincompat, and the device's
# video-thumbnail object (cesim/vthumb over FFmpeg built for Windows).  The
# module itself is tools/build-mingw.sh's build/mingw/Galvex.dll.
#
# Output: build/wine/bin/ (one executable per program file of the device, named
# as in the device's "\Windows"), build/wine/test/ (the test of
# cesim/wincompat) and build/wine/probes/ (the probes of tests/cesim/wm).
# Incremental: a source is compiled again
# when it is newer than its object.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-i686-w64-mingw32-g++-posix}
CC=${MINGW_CC:-i686-w64-mingw32-gcc}
WINDRES=${MINGW_WINDRES:-i686-w64-mingw32-windres}
out=build/wine
mkdir -p "$out/obj" "$out/bin"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

defs=(-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DNOMINMAX)
# Device sources: char16_t is WCHAR (device/wine/DeviceWin32.h).
cxxflags=(-std=c++17 -O1 -g0 -Wall -Wno-unknown-pragmas -include device/wine/DeviceWin32.h
          -Idevice/wine/include -Icesim/wincompat/include -Idevice/wine -Idevice/pimg -Idevice/common
          -Idevice/scenario -Idevice/programs -DGALLERY_HAVE_COMMCTRL=1 -DPIMG_SYSTEM_CODECS=1)

common_cxx=(device/pimg/Gallery.cpp device/pimg/GalleryGrid.cpp device/pimg/GalleryFrame.cpp
            device/pimg/GalleryCommands.cpp device/pimg/DetailView.cpp device/pimg/PimgMain.cpp
            device/pimg/Picture.cpp device/common/GalleryHost.cpp
            device/programs/CameraApp.cpp device/programs/DevicePrograms.cpp device/programs/Drawing.cpp
            device/programs/GifPlayer.cpp device/programs/Gwes.cpp device/programs/OkDialog.cpp
            device/programs/PickerHost.cpp
            device/wine/Programs.cpp device/wine/Wic.cpp device/wine/PictureCodecs.cpp device/wine/GifAnimationWic.cpp)
player_cxx=(device/scenario/Script.cpp device/scenario/Text.cpp device/scenario/Player.cpp
            device/scenario/ScreenStep.cpp device/scenario/DeviceSteps.cpp device/scenario/ScreenMatch.cpp
            device/wine/WinSeam.cpp device/wine/WinSeamMenus.cpp device/wine/WinSeamScreen.cpp device/wine/PimgExe.cpp)

obj_of() { echo "$out/obj/$(echo "$1" | tr '/' '_').o"; }

# The newest header: objects older than it are made again.
newest_header=$(ls -t device/wine/*.h device/wine/include/cesim/*.h cesim/wincompat/include/*.h device/pimg/*.h \
                  device/common/*.h device/scenario/*.h device/programs/*.h | head -n 1)
pids=()
compile() {  # obj src compiler flags...
  local obj=$1 src=$2; shift 2
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    "$@" -c "$src" -o "$obj" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  fi
}

objs=()
for src in "${common_cxx[@]}"; do
  obj=$(obj_of "$src"); objs+=("$obj")
  compile "$obj" "$src" "$CXX" "${cxxflags[@]}" "${defs[@]}"
done
player_objs=()
for src in "${player_cxx[@]}"; do
  obj=$(obj_of "$src"); player_objs+=("$obj")
  compile "$obj" "$src" "$CXX" "${cxxflags[@]}" "${defs[@]}"
done
for src in cesim/wincompat/src/*.c; do
  obj=$(obj_of "$src"); objs+=("$obj")
  compile "$obj" "$src" "$CC" -std=c99 -O2 -Wall "${defs[@]}" -Icesim/wincompat/include
done
# One entry object per program (ProgramExe.cpp with the program's entry).
declare -A entries=([Camera]=programs::CameraMain [GifPlayer]=programs::GifPlayerMain [gwes]=programs::GwesMain
                    [poutlook]=programs::PickerHostMain [QuickDial]=programs::PickerHostMain
                    [Circlefolk]=programs::PickerHostMain [Norva_HDlg]=programs::PickerHostMain)
for name in "${!entries[@]}"; do
  obj="$out/obj/entry_$name.o"
  if [ ! -f "$obj" ] || [ device/wine/ProgramExe.cpp -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    "$CXX" "${cxxflags[@]}" "${defs[@]}" "-DDEVICE_PROGRAM_MAIN=${entries[$name]}" -c device/wine/ProgramExe.cpp -o "$obj" &
    pids+=($!)
  fi
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ $status -eq 0 ] || { echo "build-wine: compilation failed" >&2; exit 1; }

# The version resources: the gallery's as the device image has it, 1.0.0.0 for the rest.
version_res() {  # name version
  local v=$2 rc="$out/obj/version_$1.rc"
  IFS=. read -r v1 v2 v3 v4 <<<"$v"
  sed -e "s/@V1@/$v1/g" -e "s/@V2@/$v2/g" -e "s/@V3@/$v3/g" -e "s/@V4@/$v4/g" device/wine/version.rc.in >"$rc.new"
  if [ -f "$out/obj/version_$1.res" ] && cmp -s "$rc.new" "$rc"; then rm -f "$rc.new"; return; fi
  mv "$rc.new" "$rc"
  "$WINDRES" -O coff "$rc" -o "$out/obj/version_$1.res"
}
# link OUTPUT INPUTS... -- FLAGS...: links when OUTPUT is missing or older than an input.
link() {
  local output=$1 inputs=() stale=0
  shift
  while [ "$1" != -- ]; do inputs+=("$1"); shift; done
  shift
  [ -f "$output" ] || stale=1
  for f in "${inputs[@]}" "$newest_header"; do [ "$f" -nt "$output" ] && stale=1; done
  [ $stale -eq 1 ] || return 0
  "$CXX" -o "$output" "${inputs[@]}" "$@"
}

libs=(-static -static-libgcc -static-libstdc++ -municode -mwindows
      -lole32 -loleaut32 -luuid -lcomctl32 -lwindowscodecs -lshell32 -lgdi32 -luser32 -lversion)
version_res pimg 5.2.1620.0
link "$out/bin/pimg.exe" "${player_objs[@]}" "${objs[@]}" "$out/obj/version_pimg.res" -- "${libs[@]}" &
pids=($!)
for name in "${!entries[@]}"; do
  version_res "$name" 1.0.0.0
  link "$out/bin/$name.exe" "$out/obj/entry_$name.o" "${objs[@]}" "$out/obj/version_$name.res" -- "${libs[@]}" &
  pids+=($!)
done
# The device's video-thumbnail object ("\Windows\VideoThumb.dll") from the
# emulated device's sources (cesim/vthumb), over FFmpeg's libraries built for
# Windows from Debian's source package (tools/build-ffmpeg-mingw.sh, cached),
# linked into the DLL; its wide text is char16_t as in the device's programs
# (DeviceWin32.h).
ffmpeg=$(tools/build-ffmpeg-mingw.sh)
# The cache may have been built in another checkout or moved: its .pc files
# name the folder they were installed in, so the folder is given here.
ffpc=(env PKG_CONFIG_LIBDIR="$ffmpeg/lib/pkgconfig" pkg-config --static --define-variable=prefix="$ffmpeg"
      --define-variable=libdir="$ffmpeg/lib" --define-variable=includedir="$ffmpeg/include")
ffmods=(libavformat libavcodec libswscale libavutil)
vthumb_objs=()
vthumb_header=$(ls -t cesim/vthumb/*.h | head -n 1)
for src in cesim/vthumb/*.cpp; do
  obj="$out/obj/vthumb_$(basename "$src" .cpp).o"; vthumb_objs+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$vthumb_header" -nt "$obj" ] || [ "$ffmpeg/.built" -nt "$obj" ] ||
     [ tools/build-wine.sh -nt "$obj" ]; then
    "$CXX" -std=c++17 -O2 -g0 -Wall -include device/wine/DeviceWin32.h "${defs[@]}" \
      $("${ffpc[@]}" --cflags "${ffmods[@]}") -Icesim/vthumb -c "$src" -o "$obj"
  fi
done
"$CXX" -shared -s -o "$out/bin/VideoThumb.dll" "${vthumb_objs[@]}" cesim/vthumb/VideoThumb.def \
  -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup -Wl,--kill-at \
  $("${ffpc[@]}" --libs "${ffmods[@]}") -lole32 -lgdi32 -luuid

# The test of cesim/wincompat (tools/wine-test.sh runs it); not a device program.
mkdir -p "$out/test"
wincompat_objs=()
for src in cesim/wincompat/src/*.c; do wincompat_objs+=("$(obj_of "$src")"); done
link "$out/test/wincompat_test.exe" cesim/wincompat/test/wincompat_test.cpp "${wincompat_objs[@]}" -- \
  -std=c++17 -O1 -Wall "${defs[@]}" -Icesim/wincompat/include \
  -static -static-libgcc -static-libstdc++ -lole32 -loleaut32 -luuid -lwindowscodecs -luser32 &
pids+=($!)
# The probes of desktop Win32 behaviour that the emulator follows
# (tests/cesim/wm/*probe.cpp; tools/wine-test.sh runs them and compares what
# they print with their .expected files); not device programs.
mkdir -p "$out/probes"
for src in tests/cesim/wm/*probe.cpp; do
  link "$out/probes/$(basename "$src" .cpp).exe" "$src" -- -O1 -Wall -static -static-libgcc -static-libstdc++ \
    -lcomctl32 -lgdi32 -luser32 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ $status -eq 0 ] || { echo "build-wine: linking failed" >&2; exit 1; }
echo "built $out/bin: $(cd "$out/bin" && ls | tr '\n' ' ')"
