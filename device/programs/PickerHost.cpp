// PickerHost.cpp - the programs that show the gallery's list as a picture
// picker ("\windows\poutlook.exe", "\Windows\QuickDial.exe", ...): a main
// window, and on request a "FILEPICKER" window with the gallery inside, the
// contact chooser, the Stepmark window, a contact summary card or an OK dialog.
#include <memory>
#include <string>
#include <vector>

#include <cesim/programs.h>

#include "DevicePrograms.h"
#include "Drawing.h"
#include "Gallery.h"

namespace programs {
namespace {

constexpr int kHeaderHeight = 20;
const char16_t kCardPaneText[] = u"Contact";

// Alone makes the picker a full-screen window of its own; the other two put it as a child inside a
// container window, below the container's header.
enum class PickerPlace { Alone, Chooser, Stepmark };

// Lives on PickerHostMain's stack while g_host points to it. The window handles and the gallery
// are null while no picker is open, and ClosePicker brings them back to that state.
struct Host {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  HWND container = nullptr;  // the chooser or Stepmark window around the picker
  HWND picker = nullptr;
  std::unique_ptr<pimg::Gallery> gallery;
  std::u16string program;    // the program's name, e.g. "poutlook"
  std::u16string folder;     // the folder the next picker shows (empty: the gallery's default)
};

// The host of the program running on this thread (each program has its own).
thread_local Host *g_host = nullptr;

// Takes the part after the last separator and cuts it at its last dot: "\windows\poutlook.exe"
// gives "poutlook". A name without a dot is returned whole.
std::u16string ProgramName() {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string p = path;
  size_t cut = p.find_last_of(u"\\/");
  if (cut != std::u16string::npos) p = p.substr(cut + 1);
  size_t dot = p.find_last_of(u'.');
  return dot == std::u16string::npos ? p : p.substr(0, dot);
}

// May be called at any time, also with nothing open or twice in a row. The gallery goes first
// because it lives inside the picker window. Destroying a container takes its child picker along,
// so the picker is checked with IsWindow before it is destroyed itself.
void ClosePicker(Host *h) {
  if (h->gallery) {
    h->gallery->Close();
    h->gallery.reset();
  }
  if (h->container && IsWindow(h->container)) DestroyWindow(h->container);
  if (h->picker && IsWindow(h->picker)) DestroyWindow(h->picker);
  h->container = nullptr;
  h->picker = nullptr;
}

// The main window is the owner, so the popup stays above it and is destroyed along with it.
HWND FullScreen(Host *h, const char16_t *cls, const std::u16string &text) {
  return CreateWindowExW(0, cls, text.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), h->main, nullptr, h->instance, nullptr);
}

void OpenPicker(Host *h, PickerPlace place) {
  // One picker at a time: an open one is closed before the next is made.
  ClosePicker(h);
  if (place == PickerPlace::Alone) {
    h->picker = FullScreen(h, kFilePickerClass, u"Select a picture");
  } else {
    h->container = FullScreen(h, place == PickerPlace::Chooser ? kContactChooserClass : kStepmarkClass,
                              place == PickerPlace::Chooser ? u"Choose a contact picture" : u"Stepmark");
    if (h->container) {
      RECT c = ClientRect(h->container);
      // The container paints its title in the top 20 pixels, so the picker starts there and is
      // that much shorter: a client area of 240 by 320 leaves it 240 by 300.
      h->picker = CreateWindowExW(0, kFilePickerClass, u"Select a picture", WS_CHILD | WS_VISIBLE, 0, kHeaderHeight,
                                  c.right, c.bottom - kHeaderHeight, h->container, nullptr, h->instance, nullptr);
    }
  }
  // Also reached when the container failed, as the picker is then still null. ClosePicker removes
  // a container that was made without its picker.
  if (h->picker == nullptr) {
    NKDbgPrintfW(u"%s: the picker could not be made (error %u)\r\n", h->program.c_str(),
                 static_cast<unsigned>(GetLastError()));
    ClosePicker(h);
    return;
  }
  h->gallery.reset(new pimg::Gallery);
  pimg::GalleryOptions options;
  options.folder = h->folder;
  // Tells the gallery which window to open in, so the picker window has to exist by now.
  options.host = h->picker;
  if (!h->gallery->Open(h->instance, options)) {
    NKDbgPrintfW(u"%s: the gallery could not be shown in the picker\r\n", h->program.c_str());
    h->gallery.reset();
  }
  NKDbgPrintfW(u"%s: picker open\r\n", h->program.c_str());
}

// Builds three nested windows, dialog, pane and card, and stops at the first that cannot be made.
// Closing the dialog destroys the two inside it.
void ShowCard(Host *h) {
  HWND card = CreateOkDialog(h->instance, h->main, u"Contact card");
  if (card == nullptr) return;
  RECT c = ClientRect(card);
  // Leaves room for what the dialog paints itself: the title above, and below it the button, whose
  // top edge is 32 pixels from the bottom, plus a gap of 4.
  RECT area = {4, kHeaderHeight, c.right - 4, c.bottom - 36};
  HWND pane = CreateDialogPane(h->instance, card, area);
  if (pane == nullptr) return;
  RECT p = ClientRect(pane);
  CreateWindowExW(0, kCardClass, kCardPaneText, WS_CHILD | WS_VISIBLE, 0, 0, p.right, p.bottom, pane, nullptr,
                  h->instance, nullptr);
  NKDbgPrintfW(u"%s: contact card shown\r\n", h->program.c_str());
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c = ClientRect(hwnd);
      FillColor(dc, c, RGB(250, 250, 250));
      RECT header = c;
      header.bottom = kHeaderHeight;
      FillColor(dc, header, RGB(0, 60, 150));
      DrawLabel(dc, WindowText(hwnd), header, RGB(255, 255, 255), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_COMMAND:
      // The main window exists before g_host is set and may outlive it, so commands outside that
      // span are ignored.
      if (g_host == nullptr) return 0;
      switch (LOWORD(wParam)) {
        case kCmdOpenPicker: OpenPicker(g_host, PickerPlace::Alone); break;
        case kCmdOpenChooser: OpenPicker(g_host, PickerPlace::Chooser); break;
        case kCmdOpenStepmark: OpenPicker(g_host, PickerPlace::Stepmark); break;
        case kCmdShowCard: ShowCard(g_host); break;
        case kCmdShowDialog: CreateOkDialog(g_host->instance, hwnd, g_host->program.c_str()); break;
        case kCmdClosePicker: ClosePicker(g_host); break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Windows that went down with this one are skipped by the IsWindow checks in ClosePicker.
      if (g_host) ClosePicker(g_host);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The picker and its containers: a header with their text; closing them
// closes the picker.
LRESULT CALLBACK PickerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c = ClientRect(hwnd);
      FillColor(dc, c, RGB(255, 255, 255));
      RECT header = c;
      header.bottom = kHeaderHeight;
      DrawLabel(dc, WindowText(hwnd), header, RGB(0, 0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      // Posted to the main window because ClosePicker destroys this very window and the gallery in
      // it; that happens after the WM_CLOSE handler has returned. The container and the picker
      // inside it share this path.
      if (g_host) PostMessageW(g_host->main, WM_COMMAND, kCmdClosePicker, 0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK CardProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c = ClientRect(hwnd);
    FillColor(dc, c, RGB(255, 255, 240));
    FrameColor(dc, c, RGB(120, 120, 120));
    DrawLabel(dc, WindowText(hwnd), c, RGB(0, 0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Three classes share PickerProc and differ only in name. The first failure ends the loop, and
// PickerHostMain then gives up before it makes a window.
bool RegisterClasses(HINSTANCE instance) {
  struct {
    const char16_t *name;
    WNDPROC proc;
  } classes[] = {
      {kPickerHostClass, MainProc},  {kFilePickerClass, PickerProc}, {kContactChooserClass, PickerProc},
      {kStepmarkClass, PickerProc},  {kCardClass, CardProc},
  };
  for (const auto &c : classes) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = c.proc;
    wc.hInstance = instance;
    wc.lpszClassName = c.name;
    if (!RegisterClassW(&wc)) return false;
  }
  return true;
}

// The command line's words; a word in double quotes may hold blanks.
std::vector<std::u16string> Words(LPCWSTR cmd) {
  std::vector<std::u16string> out;
  std::u16string s = cmd ? cmd : u"";
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == u' ') ++i;
    if (i >= s.size()) break;
    std::u16string w;
    // A quote groups only at the start of a word: /picker "\My Pictures" gives two words, while
    // a"b c" splits at the blank.
    if (s[i] == u'"') {
      size_t end = s.find(u'"', i + 1);
      // An unclosed quote takes the rest of the line.
      if (end == std::u16string::npos) end = s.size();
      w = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = s.find(u' ', i);
      if (end == std::u16string::npos) end = s.size();
      w = s.substr(i, end - i);
      i = end;
    }
    // Two quotes with nothing between them add an empty word.
    out.push_back(w);
  }
  return out;
}

}  // namespace

int PickerHostMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd) {
  Host host;
  host.instance = hInstance;
  // Needed before the window is made, as it becomes the window's caption.
  host.program = ProgramName();
  if (!RegisterClasses(hInstance)) return 1;
  host.main = CreateWindowExW(0, kPickerHostClass, host.program.c_str(), WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                              hInstance, nullptr);
  if (host.main == nullptr) return 1;
  g_host = &host;
  ShowWindow(host.main, nShowCmd);

  std::vector<std::u16string> words = Words(lpCmdLine);
  WORD pickerCommand = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u16string &w = words[i];
    if (w == u"/picker") {
      // "/picker" does not override a container asked for earlier, while "/chooser" and
      // "/stepmark" replace whatever came before. So "/chooser /picker \Pics" opens the chooser on
      // \Pics.
      if (pickerCommand == 0) pickerCommand = kCmdOpenPicker;
      // The next word is the folder unless it is empty or looks like an option; taking it moves i
      // past it.
      if (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] != u'/') host.folder = words[++i];
    } else if (w == u"/chooser") {
      pickerCommand = kCmdOpenChooser;
    } else if (w == u"/stepmark") {
      pickerCommand = kCmdOpenStepmark;
    } else if (w == u"/card") {
      ShowCard(&host);
    } else if (w == u"/dialog") {
      CreateOkDialog(hInstance, host.main, host.program.c_str());
    } else {
      NKDbgPrintfW(u"%s: unknown option %s\r\n", host.program.c_str(), w.c_str());
    }
  }
  // Opened only after all words are read, so that the folder counts wherever it stood. Sent, so
  // the picker is up before the program reports ready.
  if (pickerCommand != 0) SendMessageW(host.main, WM_COMMAND, pickerCommand, 0);

  cesim::host::ProgramReady();
  int code = RunMessageLoop();
  // Does nothing if WM_DESTROY has closed the picker already. g_host is cleared next because host
  // ends with this function.
  ClosePicker(&host);
  g_host = nullptr;
  return code;
}

}  // namespace programs
