// percall: the cost of one call of what the module does on every paint and
// notification, on the emulated device and on Windows, from this one source.
//
// Built twice: against the emulator's platform headers (the Linux program
// boots a device in a temporary folder and runs the rows as a device process
// would), and with mingw-w64 against the real Win32 headers (run under Wine).
// Each row times `--rounds` rounds of `--calls` calls and prints the median
// time per call in nanoseconds with the fastest and slowest round:
//
//   row<TAB>median_ns<TAB>min_ns<TAB>max_ns
//
// Options: --calls N (20000), --rounds N (7), --items N (list items and
// sibling overlays, 1000; at least 16).  The item rows walk all items; the
// SetWindowPos rows work on 16 overlays spread over the list.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cesim/host.h>
#include <stdlib.h>

#include <filesystem>
#endif

namespace {

int g_calls = 20000;
int g_rounds = 7;
int g_items = 1000;

volatile LRESULT g_sink;

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return w + 1;
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (dc) {
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

WNDPROC g_prevProc;

// The window rows work on 16 overlays spread over the list, so that they show
// the window manager's own work with `--items` windows around, not the cache
// misses of walking them all.
size_t Spread(int i) { return size_t(i % 16) * size_t(std::max(1, g_items / 16)) % size_t(g_items); }

LRESULT CALLBACK SubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(g_prevProc, h, m, w, l); }

struct Row {
  const char *name;
  std::function<void(int)> call;  // one call; the argument counts up
};

void Run(const Row &row) {
  std::vector<double> perCall;
  for (int r = 0; r < g_rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < g_calls; ++i) row.call(i);
    auto t1 = std::chrono::steady_clock::now();
    perCall.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / g_calls);
  }
  std::sort(perCall.begin(), perCall.end());
  std::printf("%s\t%.1f\t%.1f\t%.1f\n", row.name, perCall[perCall.size() / 2], perCall.front(), perCall.back());
  std::fflush(stdout);
}

int RunRows() {
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = inst;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = TEXT("PerCallWnd");
  if (!RegisterClassW(&wc)) {
    std::fprintf(stderr, "percall: RegisterClassW failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  HWND frame = CreateWindowExW(0, TEXT("PerCallWnd"), TEXT("percall"), WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               240, 320, nullptr, nullptr, inst, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, TEXT(""), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | LVS_ICON, 0, 0,
                              240, 320, frame, reinterpret_cast<HMENU>(1), inst, nullptr);
  HWND target = CreateWindowExW(0, TEXT("PerCallWnd"), TEXT(""), WS_CHILD, 0, 0, 10, 10, frame, nullptr, inst, nullptr);
  if (!frame || !list || !target) {
    std::fprintf(stderr, "percall: windows could not be made\n");
    return 1;
  }
  static WCHAR text[] = {'i', 't', 'e', 'm', 0};
  for (int i = 0; i < g_items; ++i) {
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = i;
    it.pszText = text;
    it.lParam = 1000 + i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  // One overlay per item, as the module lays them out: children of the list
  // view over the items, hidden but for every tenth.
  std::vector<HWND> overlays;
  for (int i = 0; i < g_items; ++i) {
    RECT r = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    HWND o = CreateWindowExW(0, TEXT("PerCallWnd"), TEXT(""), WS_CHILD | (i % 10 == 0 ? WS_VISIBLE : 0), r.left + 2,
                             r.top + 2, r.right - r.left - 4, r.bottom - r.top - 4, list, reinterpret_cast<HMENU>(-1),
                             inst, nullptr);
    overlays.push_back(o);
  }
  // The small child painted below: over the first item, on top of the others.
  HWND small = overlays.empty() ? target : overlays.front();
  ShowWindow(small, SW_SHOW);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

  HWND sub = CreateWindowExW(0, TEXT("PerCallWnd"), TEXT(""), WS_CHILD, 0, 0, 10, 10, frame, nullptr, inst, nullptr);
  g_prevProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(sub, GWL_WNDPROC));
  SetWindowLongPtrW(sub, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));

  // The registry value and the small file the last rows read.
  HKEY root = HKEY_LOCAL_MACHINE;
  const WCHAR *keyPath = TEXT("Software\\Galvex\\PerCall");
  HKEY key;
  DWORD disp;
  if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, &disp) != ERROR_SUCCESS) {
    root = HKEY_CURRENT_USER;
    RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disp);
  }
  DWORD one = 1;
  RegSetValueExW(key, TEXT("SensorType"), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
  RegCloseKey(key);
#ifdef _WIN32
  const WCHAR *filePath = L"percall.dat";
#else
  const WCHAR *filePath = TEXT("\\percall.dat");
#endif
  {
    HANDLE f = CreateFileW(filePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> data(16384, 'x');
    DWORD written = 0;
    WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr);
    CloseHandle(f);
  }
  static char buffer[8192];

  const Row rows[] = {
      {"SendMessageW (same thread)", [&](int i) { g_sink = SendMessageW(target, WM_USER, WPARAM(i), 0); }},
      {"CallWindowProcW (subclass)",
       [&](int i) { g_sink = CallWindowProcW(g_prevProc, sub, WM_USER, WPARAM(i), 0); }},
      {"SendMessageW to a subclassed window", [&](int i) { g_sink = SendMessageW(sub, WM_USER, WPARAM(i), 0); }},
      {"GetWindowLongW (GWL_USERDATA)", [&](int) { g_sink = GetWindowLongW(small, GWL_USERDATA); }},
      {"LVM_GETITEMCOUNT", [&](int) { g_sink = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); }},
      {"LVM_GETITEMRECT",
       [&](int i) {
         RECT r = {LVIR_BOUNDS, 0, 0, 0};
         g_sink = SendMessageW(list, LVM_GETITEMRECT, WPARAM(i % g_items), reinterpret_cast<LPARAM>(&r));
       }},
      {"LVM_GETITEMW (LVIF_PARAM)",
       [&](int i) {
         LVITEMW it = {};
         it.mask = LVIF_PARAM;
         it.iItem = i % g_items;
         g_sink = SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
       }},
      {"SetWindowPos child, unchanged",
       [&](int i) {
         HWND o = overlays[Spread(i)];
         RECT r;
         GetWindowRect(o, &r);
         POINT p = {r.left, r.top};
         ScreenToClient(list, &p);
         g_sink = SetWindowPos(o, nullptr, p.x, p.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
       }},
      {"SetWindowPos child, moved",
       [&](int) {
         // Each of the 16 overlays moves one pixel right, then back, in turn.
         static unsigned long s_count = 0;
         unsigned long n = s_count++;
         size_t k = Spread(int(n % 16));
         int d = int((n / 16) % 2);
         RECT r = {LVIR_BOUNDS, 0, 0, 0};
         SendMessageW(list, LVM_GETITEMRECT, WPARAM(k), reinterpret_cast<LPARAM>(&r));
         g_sink = SetWindowPos(overlays[k], nullptr, r.left + 2 + d, r.top + 2, r.right - r.left - 4,
                               r.bottom - r.top - 4, SWP_NOZORDER);
       }},
      {"InvalidateRect + UpdateWindow (small child)",
       [&](int) {
         InvalidateRect(small, nullptr, TRUE);
         g_sink = UpdateWindow(small);
       }},
      {"RegOpenKeyExW + RegQueryValueExW + RegCloseKey",
       [&](int) {
         HKEY k;
         DWORD v = 0, type = 0, size = sizeof v;
         if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &k) == ERROR_SUCCESS) {
           RegQueryValueExW(k, TEXT("SensorType"), nullptr, &type, reinterpret_cast<BYTE *>(&v), &size);
           RegCloseKey(k);
         }
         g_sink = LRESULT(v);
       }},
      {"CreateFileW + ReadFile 8 KiB + CloseHandle",
       [&](int) {
         HANDLE f = CreateFileW(filePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
         DWORD got = 0;
         if (f != INVALID_HANDLE_VALUE) {
           ReadFile(f, buffer, sizeof buffer, &got, nullptr);
           CloseHandle(f);
         }
         g_sink = LRESULT(got);
       }},
  };
  for (const Row &row : rows) Run(row);
  DestroyWindow(frame);
  DeleteFileW(filePath);
  return 0;
}

const char kUsage[] = "usage: percall [--calls N] [--rounds N] [--items N]\n";

// 0 to go on, else the exit status (--help: 0 after the usage, a bad option: 2).
int ParseArgs(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return -1;
    }
    int *target = !std::strcmp(argv[i], "--calls")    ? &g_calls
                  : !std::strcmp(argv[i], "--rounds") ? &g_rounds
                  : !std::strcmp(argv[i], "--items")  ? &g_items
                                                       : nullptr;
    char *end = nullptr;
    long v = target && i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
    if (!target || i + 1 >= argc || *end != '\0' || end == argv[i + 1] || v <= 0 || v > 100000000) {
      std::fprintf(stderr, "percall: unknown option or bad number: '%s'%s%s\n", argv[i], i + 1 < argc ? " " : "",
                   i + 1 < argc ? argv[i + 1] : "");
      std::fputs(kUsage, stderr);
      return 2;
    }
    *target = int(v);
    ++i;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = ParseArgs(argc, argv)) return rc < 0 ? 0 : rc;
  g_items = std::max(g_items, 16);
#ifdef _WIN32
  return RunRows();
#else
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/percall-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return 1;
  std::filesystem::path base = buf.data();
  std::filesystem::create_directories(base / "root");
  cesim::host::BootOptions o;
  o.root = base / "root";
  o.echoDebugPort = false;
  if (!cesim::host::Boot(o)) return 1;
  cesim::host::ActAs(cesim::host::CreateProcess(u"\\windows\\pimg.exe"));
  int rc = RunRows();
  cesim::host::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return rc;
#endif
}
