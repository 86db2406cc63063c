// A probe of the Windows build of the thumbnail object (build/wine/bin/
// VideoThumb.dll, tools/build-wine.sh): asks it for 96 x 72 thumbnails, as
// thumbcheck does on the emulated device, prints each file's result code and
// size and writes the picture as raw 8-bit RGB (DIR\N.rgb, N the argument's
// place).  Not part of the test build; built for Windows and run under Wine:
//   i686-w64-mingw32-g++-posix -std=c++17 -O1 -municode -DUNICODE -Icesim/vthumb \
//     -o thumbprobe.exe tests/cesim/vthumb/thumbprobe.cpp -static -lole32 -luuid -lgdi32
//   wine thumbprobe.exe Z:\...\VideoThumb.dll Z:\out Z:\...\Clip01.avi ...
// and compared with `thumbcheck --out DIR FILE...` (convert DIR/F.png rgb:-).
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include "VideoThumb.h"
typedef HRESULT (STDAPICALLTYPE *GetClassObjectFn)(REFCLSID, REFIID, LPVOID *);
int wmain(int argc, wchar_t **argv) {
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) { printf("no dll %lu\n", GetLastError()); return 1; }
  GetClassObjectFn get = (GetClassObjectFn)GetProcAddress(dll, "DllGetClassObject");
  IClassFactory *cf = nullptr;
  HRESULT hr = get(CLSID_VideoThumbnail, IID_IClassFactory, (void **)&cf);
  if (FAILED(hr)) { printf("factory %08lx\n", hr); return 1; }
  for (int i = 3; i < argc; ++i) {
    IVideoThumbnail *t = nullptr;
    cf->CreateInstance(nullptr, IID_IVideoThumbnail, (void **)&t);
    HBITMAP bm = nullptr; int w = 96, h = 72;
    hr = t->GetThumbnail((LPCWSTR)argv[i], &bm, &w, &h);
    printf("%ls\t%08lx\t%dx%d\n", argv[i], (unsigned long)hr, w, h);
    if (SUCCEEDED(hr)) {
      DIBSECTION ds; GetObject(bm, sizeof ds, &ds);
      wchar_t out[512]; swprintf(out, 512, L"%ls\\%d.rgb", argv[2], i);
      FILE *f = _wfopen(out, L"wb");
      const unsigned char *p = (const unsigned char *)ds.dsBm.bmBits;
      for (int y = 0; y < h; ++y) for (int x = 0; x < w; ++x) { const unsigned char *q = p + y * ds.dsBm.bmWidthBytes + x * 4; fputc(q[2], f); fputc(q[1], f); fputc(q[0], f); }
      fclose(f); DeleteObject(bm);
    }
    t->Release();
  }
  return 0;
}
