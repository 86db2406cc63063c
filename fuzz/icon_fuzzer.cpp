// libFuzzer target: arbitrary bytes as the resource file of the device's
// gallery program ("\windows\pimg.exe.res") through LoadIconW, then the icon
// drawn.  Whatever the file holds, the reader stays inside it and an icon it
// makes draws within its own size.
#include "FuzzDevice.h"

#include <cstdlib>

#include <windows.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdev::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdev::Arm(data, &size);
  fuzzdev::PutWindows("pimg.exe.res", data, size);
  // A process id stands for its program file.
  HINSTANCE self = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetCurrentProcessId()));
  static HDC dc = nullptr;
  static HBITMAP bitmap = nullptr;
  if (!dc) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, 80, 80);
    SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);
  }
  for (WORD id : {1, 101, 102}) {
    HICON icon = LoadIconW(self, MAKEINTRESOURCEW(id));
    if (!icon) continue;
    DrawIconEx(dc, 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL);
    if (!DestroyIcon(icon)) std::abort();
  }
  fuzzdev::Disarm();
  return 0;
}
