// Gwes.cpp - "\windows\gwes.exe", the window manager's process: it owns the
// system dialogs, each a "Dialog" window owned by the program it concerns.
#include <cstring>
#include <string>

#include <cesim/programs.h>

#include "DevicePrograms.h"
#include "Drawing.h"

namespace programs {
namespace {

// Filled in by GwesMain before the first OpenDialog; HostProc has no other way to reach the
// instance when a request comes in later.
thread_local HINSTANCE g_instance = nullptr;

// "/dialog OWNER [TEXT]": OWNER a window handle in hexadecimal (with or
// without 0x), TEXT the rest of the line (quotes allowed).
bool ParseRequest(LPCWSTR cmd, GwesDialogRequest *request) {
  std::u16string s = cmd ? cmd : u"";
  size_t i = s.find_first_not_of(u' ');
  // A prefix test only: "/dialog1A" also passes and reads 1A as the owner. On each false return
  // *request is left unwritten.
  if (i == std::u16string::npos || s.compare(i, 7, u"/dialog") != 0) return false;
  i = s.find_first_not_of(u' ', i + 7);
  if (i == std::u16string::npos) return false;
  if (s.compare(i, 2, u"0x") == 0 || s.compare(i, 2, u"0X") == 0) i += 2;
  uint64_t owner = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] != u' '; ++i, ++digits) {
    WCHAR c = s[i];
    int v = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                              : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    // A seventeenth digit would push the first one out of the 64 bits, so it is refused. "1A"
    // gives 1, then 1 * 16 + 10 = 26.
    if (v < 0 || digits >= 16) return false;
    owner = owner << 4 | static_cast<uint64_t>(v);
  }
  if (digits == 0) return false;
  std::u16string text;
  size_t t = s.find_first_not_of(u' ', i);
  if (t != std::u16string::npos) {
    text = s.substr(t);
    // Quotes come off only as a pair; a single one stays part of the text.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  }
  // The struct travels as raw bytes in WM_COPYDATA, so its padding and the unused end of the text
  // are zeroed too.
  std::memset(request, 0, sizeof *request);
  request->owner = owner;
  size_t n = text.size() < 127 ? text.size() : 127;
  text.copy(request->text, n);
  request->text[n] = 0;
  return true;
}

void OpenDialog(const GwesDialogRequest &request) {
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.owner));
  // Owner 0 is allowed and gives a dialog without an owner; another value must be a living window.
  if (owner != nullptr && !IsWindow(owner)) {
    NKDbgPrintfW(u"gwes: no window 0x%08x for a dialog\r\n", static_cast<unsigned>(request.owner));
    return;
  }
  WCHAR text[128];
  std::memcpy(text, request.text, sizeof text);
  // The request may come from another program, so the terminator is set here and not assumed.
  text[127] = 0;
  HWND dialog = CreateOkDialog(g_instance, owner, text);
  if (dialog == nullptr)
    NKDbgPrintfW(u"gwes: the dialog could not be made (error %u)\r\n", static_cast<unsigned>(GetLastError()));
  else
    NKDbgPrintfW(u"gwes: dialog \"%s\" opened\r\n", text);
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    // The size must match exactly, because the copy below reads that many bytes from the sender's
    // data.
    if (cds == nullptr || cds->dwData != kGwesOpenDialog || cds->cbData != sizeof(GwesDialogRequest) ||
        cds->lpData == nullptr)
      return FALSE;
    GwesDialogRequest request;
    std::memcpy(&request, cds->lpData, sizeof request);
    OpenDialog(request);
    // TRUE means the request was well formed, even when OpenDialog could not show it.
    return TRUE;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int GwesMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd) {
  GwesDialogRequest request;
  const bool hasRequest = ParseRequest(lpCmdLine, &request);
  // One window manager: a second start hands its request over.
  if (HWND running = FindWindowW(kGwesHostClass, nullptr)) {
    if (hasRequest) {
      COPYDATASTRUCT cds = {kGwesOpenDialog, sizeof request, &request};
      // Sent and not posted: cds points into this stack frame, and HostProc copies the request
      // before the call returns.
      SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    return 0;
  }
  g_instance = hInstance;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = kGwesHostClass;
  if (!RegisterClassW(&wc)) return 1;
  // Hidden: it only receives requests.
  HWND host = CreateWindowExW(0, kGwesHostClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
  if (host == nullptr) return 1;
  // Done before ProgramReady, so that whoever waits for readiness finds the dialog open.
  if (hasRequest) OpenDialog(request);
  cesim::host::ProgramReady();
  return RunMessageLoop();
}

}  // namespace programs
