// PimgMain.cpp - the gallery as a program: its message loop and its entry
// point with the folder from the command line.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"
#include "GalleryInternal.h"

namespace pimg {

using namespace detail;

// ---- the program ------------------------------------------------------------------------------------

bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

int PimgMain(HINSTANCE instance, LPWSTR cmdLine, int showCmd) {
  std::u16string folder = Text(cmdLine);
  while (!folder.empty() && (folder.back() == u' ' || folder.back() == u'"')) folder.pop_back();
  while (!folder.empty() && (folder.front() == u' ' || folder.front() == u'"')) folder.erase(0, 1);
  HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 0;
  {
    Gallery gallery;
    GalleryOptions options;
    options.folder = folder;
    if (gallery.Open(instance, options)) {
      MSG msg;
      BOOL got;
      while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (got == 0) result = int(msg.wParam);
    } else {
      result = 1;
    }
    gallery.Close();
  }
  if (SUCCEEDED(hrCom)) CoUninitialize();
  return result;
}

}  // namespace pimg
