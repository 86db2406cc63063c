#!/usr/bin/env bash
# Builds the module as a real 32-bit Windows DLL with mingw-w64, against the
# desktop Win32 headers, in strict C++03, links the module's resources
# (galvex/Galvex.rc with its icons) into it, and checks its export table
# against galvex/Galvex.def and its resource table for the four badge icons.
# The Windows CE functions that desktop Windows lacks come from
# cesim/wincompat.  Output: build/mingw/Galvex.dll
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-i686-w64-mingw32-g++}
CC=${MINGW_CC:-i686-w64-mingw32-gcc}
OBJDUMP=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
WINDRES=${MINGW_WINDRES:-i686-w64-mingw32-windres}
out=build/mingw
mkdir -p "$out/obj"

defs=(-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0501)
incs=(-Icesim/wincompat/include -Igalvex)

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Incremental: a source is compiled again when it or a header is newer than its object.
newest_header=$(ls -t galvex/*.h galvex/*/*.h cesim/wincompat/include/*.h 2>/dev/null | head -n 1)
pids=()
compile() {  # obj src compiler flags...
  local obj=$1 src=$2; shift 2
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    "$@" -c "$src" -o "$obj.tmp" && mv "$obj.tmp" "$obj" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
  fi
}
status=0
objs=()
while IFS= read -r src; do
  obj="$out/obj/$(echo "${src#galvex/}" | tr '/' '_').o"
  compile "$obj" "$src" "$CXX" -std=c++03 -pedantic -Wall -Wno-unknown-pragmas -Wno-long-long -O2 -fno-exceptions \
    "${defs[@]}" "${incs[@]}"
  objs+=("$obj")
done < <(find galvex -name '*.cpp' | sort)

for src in cesim/wincompat/src/*.c; do
  obj="$out/obj/wincompat_$(basename "$src" .c).o"
  compile "$obj" "$src" "$CC" -std=c99 -Wall -O2 "${defs[@]}" -Icesim/wincompat/include
  objs+=("$obj")
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ $status -eq 0 ] || { echo "build-mingw: compilation failed" >&2; exit 1; }

# The same resource script the Linux build compiles into Galvex.res.
(cd galvex && "$WINDRES" --input-format=rc --output-format=coff -I. Galvex.rc -o "../$out/obj/Galvex_res.o")
objs+=("$out/obj/Galvex_res.o")

"$CXX" -shared -o "$out/Galvex.dll" "${objs[@]}" galvex/Galvex.def \
  -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup -Wl,--kill-at \
  -lole32 -loleaut32 -luuid -lwindowscodecs -lversion -lshlwapi -lshell32 -lgdi32
echo "built $out/Galvex.dll"

# The export table must be exactly the .def file's names and ordinals.
expected=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*@[[:space:]]*\([0-9]*\).*/\2 \1/p' galvex/Galvex.def | sort)
actual=$("$OBJDUMP" -p "$out/Galvex.dll" | awk '
  /Ordinal Base/ { base = $NF + 0 }
  /\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
  t && /^[[:space:]]*\[/ { gsub(/[][]/, " "); print $1 + base, $2; next }
  t && NF == 0 { t = 0 }' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export table differs from galvex/Galvex.def" >&2
  echo "expected:" >&2; echo "$expected" >&2
  echo "actual:" >&2; echo "$actual" >&2
  exit 1
fi
echo "exports match galvex/Galvex.def"

# The resource table must hold the badge icons 101, 102, 201 and 202: group
# icons (type 14), each naming one image (type 3).
resources=$("$OBJDUMP" -p "$out/Galvex.dll" | awk '
  /The .rsrc Resource Directory section/ { r = 1; next }
  r && NF == 0 { r = 0 }
  r && / Entry: ID: 0x/ {
    match($0, /^[0-9a-f]+ +/); depth = RLENGTH
    id = $0; sub(/.*Entry: ID: 0x/, "", id); sub(/,.*/, "", id)
    if (depth == 6) type = id
    else if (depth == 8) print type, id
  }' | while read -r type id; do echo "$((16#$type)) $((16#$id))"; done)
for id in 101 102 201 202; do
  if ! grep -qx "14 $id" <<<"$resources"; then
    echo "the resource table of $out/Galvex.dll lacks the group icon $id" >&2
    echo "$resources" >&2
    exit 1
  fi
done
if [ "$(grep -c '^3 ' <<<"$resources")" -ne 4 ]; then
  echo "the resource table of $out/Galvex.dll does not hold four icon images" >&2
  echo "$resources" >&2
  exit 1
fi
echo "resources hold the icons 101, 102, 201 and 202"
