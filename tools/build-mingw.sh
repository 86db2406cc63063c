#!/usr/bin/env bash
# Builds the module as a real 32-bit Windows DLL with mingw-w64, against the
# desktop Win32 headers, in strict C++03, and checks its export table against
# galvex/Galvex.def.  The Windows CE functions that desktop Windows lacks come
# from cesim/wincompat.  Output: build/mingw/Galvex.dll
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-i686-w64-mingw32-g++}
CC=${MINGW_CC:-i686-w64-mingw32-gcc}
OBJDUMP=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
out=build/mingw
mkdir -p "$out/obj"

defs=(-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0501)
incs=(-Icesim/wincompat/include -Igalvex)

objs=()
while IFS= read -r src; do
  obj="$out/obj/$(echo "${src#galvex/}" | tr '/' '_').o"
  "$CXX" -std=c++03 -pedantic -Wall -Wno-unknown-pragmas -Wno-long-long -O2 -fno-exceptions \
    "${defs[@]}" "${incs[@]}" -c "$src" -o "$obj"
  objs+=("$obj")
done < <(find galvex -name '*.cpp' | sort)

for src in cesim/wincompat/src/*.c; do
  obj="$out/obj/wincompat_$(basename "$src" .c).o"
  "$CC" -std=c99 -Wall -O2 "${defs[@]}" -Icesim/wincompat/include -c "$src" -o "$obj"
  objs+=("$obj")
done

"$CXX" -shared -o "$out/Galvex.dll" "${objs[@]}" galvex/Galvex.def \
  -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup -Wl,--kill-at \
  -lole32 -luuid -lversion -lshlwapi -lshell32 -lgdi32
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
