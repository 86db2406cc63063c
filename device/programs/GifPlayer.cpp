// GifPlayer.cpp - "\Windows\GifPlayer.exe": plays the GIF named by its command
// line in a top-level window whose text is the file's path.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <cesim/programs.h>

#include "DevicePrograms.h"
#include "Drawing.h"
#include "GifAnimation.h"

namespace programs {
namespace {

// Plays a GIF by decoding all its frames up front and copying the current one into a DIB section
// that painting stretches onto the window. GifPlayerMain reads, decodes and prepares the bitmap
// before it creates the window, then runs the message loop and frees the bitmap afterwards. One
// Player holds all the state; the window procedure reaches it through the window's user data. A
// timer drives NextFrame, which swaps the pixels, asks for a repaint and sets the timer again for
// the new frame.
constexpr UINT_PTR kFrameTimer = 1;
constexpr DWORD kMaxFileBytes = 32u * 1024u * 1024u;
constexpr int kTitleHeight = 20;

// Owned by GifPlayerMain and only borrowed by the window, so it has to outlive the message loop.
struct Player {
  std::u16string path;
  GifAnimation animation;
  size_t frame = 0;
  int loopsDone = 0;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  // The bitmap that the memory DC was created with, selected back before the DC is deleted.
  HGDIOBJ oldBitmap = nullptr;
  // Points into the DIB section's own memory, so it is valid only while bitmap exists.
  uint32_t *bits = nullptr;
};

// The path from the command line: surrounding blanks and quotes removed.
std::u16string PathFromCommandLine(LPCWSTR cmd) {
  std::u16string s = cmd ? cmd : u"";
  size_t b = s.find_first_not_of(u" \t");
  if (b == std::u16string::npos) return u"";
  size_t e = s.find_last_not_of(u" \t");
  s = s.substr(b, e - b + 1);
  if (!s.empty() && s[0] == u'"') {
    size_t close = s.find(u'"', 1);
    // The text between the quotes is kept and anything after the closing one is dropped. For "ab"
    // in quotes the closing quote is at index 3, giving a length of 2. Without a closing quote the
    // rest of the string is taken.
    s = s.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  }
  return s;
}

bool ReadDeviceFile(const std::u16string &path, std::vector<uint8_t> *bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  // INVALID_FILE_SIZE is tested along with the high half, so a failed query or a file of 4 GB or
  // more is refused before the buffer is sized.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileBytes;
  if (ok) {
    bytes->resize(size);
    DWORD read = 0;
    // An empty file counts as read, without a ReadFile call; DecodeGif then rejects it because
    // there is no header. A short read is a failure.
    ok = size == 0 || (ReadFile(h, bytes->data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(h);
  return ok;
}

void ShowFrame(Player *p) {
  const std::vector<uint32_t> &f = p->animation.frames[p->frame];
  // One copy is enough because frames and bitmap have the same size, both run top-down, and 32-bit
  // rows have no padding. The bitmap must have been made first.
  std::memcpy(p->bits, f.data(), f.size() * sizeof(uint32_t));
}

void Paint(HWND hwnd, Player *p, HDC dc) {
  RECT c = ClientRect(hwnd);
  FillColor(dc, c, RGB(0, 0, 0));
  RECT title = c;
  title.bottom = title.top + kTitleHeight;
  // The title shows just the file name; a path without a separator is shown whole.
  size_t cut = p->path.find_last_of(u"\\/");
  DrawLabel(dc, cut == std::u16string::npos ? p->path : p->path.substr(cut + 1), title, RGB(255, 255, 255),
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  // The picture, as large as fits, keeping its shape.
  const int areaW = c.right - c.left, areaH = c.bottom - title.bottom;
  const int w = p->animation.width, h = p->animation.height;
  if (areaW <= 0 || areaH <= 0) return;
  // Full width is tried first, then full height if that is too tall. In an area of 240 x 300, a
  // 320 x 240 GIF becomes 240 x 180. A 100 x 200 one would be 480 high, so it becomes 150 x 300.
  int dw = areaW, dh = static_cast<int>(static_cast<long long>(h) * areaW / w);
  if (dh > areaH) {
    dh = areaH;
    dw = static_cast<int>(static_cast<long long>(w) * areaH / h);
  }
  // A very long, thin GIF can round down to zero in one direction, which leaves nothing to draw.
  if (dw <= 0 || dh <= 0) return;
  const int x = c.left + (areaW - dw) / 2, y = title.bottom + (areaH - dh) / 2;
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, x, y, dw, dh, p->memory, 0, 0, w, h, SRCCOPY);
}

void NextFrame(HWND hwnd, Player *p) {
  // Window timers repeat at a fixed interval, but each frame has its own delay, so the timer is
  // stopped and set anew every time.
  KillTimer(hwnd, kFrameTimer);
  const size_t count = p->animation.frames.size();
  if (count < 2) return;
  size_t next = p->frame + 1;
  if (next == count) {
    ++p->loopsDone;
    // A loop count of n plays n + 1 times; 0 loops for ever.
    if (p->animation.loopCount != 0 && p->loopsDone > p->animation.loopCount) return;
    next = 0;
  }
  p->frame = next;
  ShowFrame(p);
  InvalidateRect(hwnd, nullptr, FALSE);
  SetTimer(hwnd, kFrameTimer, static_cast<UINT>(p->animation.delaysMs[p->frame]), nullptr);
}

LRESULT CALLBACK PlayerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_CREATE has stored the pointer, hence the checks on p
  // below.
  Player *p = reinterpret_cast<Player *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
      // The Player pointer passed as the last argument of CreateWindowExW.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (p) Paint(hwnd, p, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (p && wParam == kFrameTimer) NextFrame(hwnd, p);
      return 0;
    case WM_LBUTTONUP:
      DestroyWindow(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE || wParam == VK_RETURN) DestroyWindow(hwnd);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kFrameTimer);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool MakeBitmap(Player *p) {
  BITMAPINFO bmi;
  std::memset(&bmi, 0, sizeof bmi);
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = p->animation.width;
  // A negative height makes row 0 the top row, matching the order of the decoded frames.
  bmi.bmiHeader.biHeight = -p->animation.height;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  p->bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (p->bitmap == nullptr) return false;
  p->bits = static_cast<uint32_t *>(bits);
  p->memory = CreateCompatibleDC(nullptr);
  // The bitmap already exists at this point; the caller runs FreeBitmap after a failure, which
  // copes with a half-built Player.
  if (p->memory == nullptr) return false;
  p->oldBitmap = SelectObject(p->memory, p->bitmap);
  return true;
}

void FreeBitmap(Player *p) {
  if (p->memory) {
    // A bitmap cannot be deleted while it is selected into a DC, so it is swapped out and the DC
    // deleted first.
    SelectObject(p->memory, p->oldBitmap);
    DeleteDC(p->memory);
  }
  if (p->bitmap) DeleteObject(p->bitmap);
}

}  // namespace

int GifPlayerMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd) {
  std::unique_ptr<Player> p(new Player);
  p->path = PathFromCommandLine(lpCmdLine);
  std::vector<uint8_t> bytes;
  std::string why;
  if (p->path.empty()) {
    NKDbgPrintfW(u"GifPlayer: no file given\r\n");
    return 1;
  }
  if (!ReadDeviceFile(p->path, &bytes)) {
    NKDbgPrintfW(u"GifPlayer: cannot read %s (error %u)\r\n", p->path.c_str(), static_cast<unsigned>(GetLastError()));
    return 1;
  }
  if (!DecodeGif(bytes, &p->animation, &why)) {
    NKDbgPrintfW(u"GifPlayer: %s is no GIF it can show (%hs)\r\n", p->path.c_str(), why.c_str());
    return 1;
  }
  if (!MakeBitmap(p.get())) {
    FreeBitmap(p.get());
    return 1;
  }
  // The first frame has to be in the bitmap before the window exists, since painting may start as
  // soon as it is shown.
  ShowFrame(p.get());

  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlayerProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = kGifPlayerClass;
  // The result is not checked here; without the class, window creation fails and the branch below
  // cleans up.
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, kGifPlayerClass, p->path.c_str(), WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, hInstance, p.get());
  if (hwnd == nullptr) {
    FreeBitmap(p.get());
    return 1;
  }
  ShowWindow(hwnd, nShowCmd);
  SetForegroundWindow(hwnd);
  // A single-frame GIF gets no timer and simply stays on screen.
  if (p->animation.frames.size() > 1)
    SetTimer(hwnd, kFrameTimer, static_cast<UINT>(p->animation.delaysMs[0]), nullptr);
  NKDbgPrintfW(u"GifPlayer: playing %s (%u frames)\r\n", p->path.c_str(),
               static_cast<unsigned>(p->animation.frames.size()));
  cesim::host::ProgramReady();
  int code = RunMessageLoop();
  // The loop ends after WM_DESTROY has posted the quit message, so no paint can still need the
  // bitmap.
  FreeBitmap(p.get());
  return code;
}

}  // namespace programs
