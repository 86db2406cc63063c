// layoutbench: the module's layout of its thumbnail overlays over the gallery's
// list, through the emulated device.
//
// A device is booted in a temporary folder with the module as
// "\Windows\Galvex.dll" (and its resources), a gallery-shaped window
// hierarchy (frame, pane, list view "SysListView32") holding N items with the
// gallery's records (pictures, every 10th a video, every 20th an animated
// GIF), and a quick stand-in for the device's video-thumbnail object.  The
// module gets the list view through the site object, as from the gallery.
// After two warm-up paints every overlay exists and holds its thumbnail (the
// steady state), and the benchmark measures, for each N:
//   pass   one layout pass: WM_NOTIFY to the list view (the module lays the
//          overlays out, then the control gets the message)
//   paint  a paint of the whole list: WM_PAINT with the layout, the gallery's
//          painting and the GIF badges
// and, to see the emulated device's own share, the single calls a pass makes
// per item with N overlays alive: the item's rectangle, the item (its path),
// moving an overlay where it is, and invalidating and repainting it.
//
// Sizes run side by side in every round; each figure is the median of the
// rounds with the spread (lowest, highest).  Goal: time(10,000) / time(1,000)
// <= 11 for the pass and the paint, and per-call costs that do not grow with N.
//
//   layoutbench [--rounds N] [--sizes 100,1000,10000] [--log port|off]
#include <cesim/com.h>
#include <cesim/host.h>
#include <cesim/screen.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GalleryHost.h"
#include "GalleryRecord.h"
#include "PeWriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// {46E80774-C70A-4C94-99DA-8F1F468914DB}
const CLSID kClsidVideoThumbnail = {0x46E80774, 0xC70A, 0x4C94, {0x99, 0xDA, 0x8F, 0x1F, 0x46, 0x89, 0x14, 0xDB}};
// {9D2CCE58-FF8B-4765-99B0-75297BF3351C}
const IID kIidVideoThumbnail = {0x9D2CCE58, 0xFF8B, 0x4765, {0x99, 0xB0, 0x75, 0x29, 0x7B, 0xF3, 0x35, 0x1C}};

// The thumbnail object: a 16 x 16 bitmap of one colour for every path.
struct IThumbnailObject : public IUnknown {
  STDMETHOD(M3)() PURE;
  STDMETHOD(M4)() PURE;
  STDMETHOD(M5)() PURE;
  STDMETHOD(GetThumbnail)(LPCWSTR path, HBITMAP *bitmap, int *width, int *height) PURE;
};

class QuickThumbnail : public IThumbnailObject {
 public:
  virtual ~QuickThumbnail() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != kIidVideoThumbnail) return E_NOINTERFACE;
    *ppv = static_cast<IThumbnailObject *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP M3() override { return E_NOTIMPL; }
  STDMETHODIMP M4() override { return E_NOTIMPL; }
  STDMETHODIMP M5() override { return E_NOTIMPL; }
  STDMETHODIMP GetThumbnail(LPCWSTR, HBITMAP *bitmap, int *width, int *height) override {
    std::vector<uint32_t> bits(16 * 16, 0x00306090);
    *bitmap = CreateBitmap(16, 16, 1, 32, bits.data());
    *width = *height = 16;
    return *bitmap ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ULONG refs_ = 0;
};

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
LRESULT CALLBACK PaneProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) return 0;
  return DefWindowProcW(h, m, w, l);
}

std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

struct Stat {
  double median, low, high;
};

Stat Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return Stat{v[v.size() / 2], v.front(), v.back()};
}

// One gallery list of n items with the module hooked into it.
class Gallery {
 public:
  explicit Gallery(int n) : n_(n) {}
  ~Gallery() { Close(); }

  bool Open(const fs::path &root) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    frame_ = CreateWindowExW(0, u"BenchFrame", u"Pictures & Videos", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                             inst, nullptr);
    pane_ = CreateWindowExW(0, u"BenchPane", u"", WS_CHILD | WS_VISIBLE, 0, 20, 240, 276, frame_, nullptr, inst,
                            nullptr);
    std::u16string folder = u"\\Bench" + U16(std::to_string(n_));
    list_ = CreateWindowExW(0, WC_LISTVIEWW, folder.c_str(), WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 240, 276, pane_,
                            reinterpret_cast<HMENU>(INT_PTR(12)), inst, nullptr);
    if (!list_) return false;
    fs::create_directories(root / ("Bench" + std::to_string(n_)));
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < n_; ++i) {
      std::string name = "f" + std::to_string(100000 + i);
      name += i % 20 == 7 ? ".gif" : i % 10 == 3 ? ".avi" : ".jpg";
      if (i % 20 == 7)
        fs::copy_file(gif_, root / ("Bench" + std::to_string(n_)) / name, fs::copy_options::overwrite_existing);
      records_.emplace_back(new pimg::GalleryItemRecord());
      records_.back()->cbSize = sizeof(pimg::GalleryItemRecord);
      pimg::SetRecordPath(records_.back().get(), folder + u"\\" + U16(name), false);
      std::u16string text = U16(name);
      LVITEMW it = {};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = const_cast<LPWSTR>(text.c_str());
      it.lParam = reinterpret_cast<LPARAM>(records_.back().get());
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    host_.reset(new gallery::ModuleHost(u"\\Windows\\Galvex.dll"));
    if (FAILED(host_->Load()) || FAILED(host_->CreateSiteObject())) return false;
    site_ = new gallery::SiteWindow(list_);
    if (FAILED(host_->SetSite(site_))) return false;
    // Two paints: the first makes 12 overlays and then the rest, the second
    // places them all and takes every thumbnail.
    Paint();
    Paint();
    cesim::host::ClearDebugOutput();
    return true;
  }

  void Close() {
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    frame_ = nullptr;
    if (host_) {
      host_->SetSite(nullptr);
      host_->ReleaseSiteObject();
      if (site_) site_->Release();
      site_ = nullptr;
      host_->Unload();
      host_.reset();
    }
    records_.clear();
  }

  void Pass() {
    NMHDR hdr = {list_, 0, UINT(NM_FIRST - 99)};
    SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  }
  void Paint() {
    InvalidateRect(list_, nullptr, TRUE);
    UpdateWindow(list_);
  }
  // The overlays, children of the list view.
  std::vector<HWND> Overlays() const {
    std::vector<HWND> out;
    for (HWND h = GetWindow(list_, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
  }
  HWND list() const { return list_; }
  int n() const { return n_; }
  static void SetGif(const fs::path &gif) { gif_ = gif; }

 private:
  static fs::path gif_;
  int n_;
  HWND frame_ = nullptr, pane_ = nullptr, list_ = nullptr;
  std::vector<std::unique_ptr<pimg::GalleryItemRecord>> records_;
  std::unique_ptr<gallery::ModuleHost> host_;
  gallery::SiteWindow *site_ = nullptr;
};
fs::path Gallery::gif_;

// Seconds per call of fn, timed over enough calls for about `budget` seconds.
double PerCall(const std::function<void()> &fn, double budget = 0.05) {
  int k = 1;
  for (;;) {
    auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) fn();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s >= budget || k >= (1 << 24)) return s / k;
    k = s <= 0 ? k * 16 : std::max(k * 2, int(k * budget / s * 1.2));
  }
}

std::string Format(double seconds) {
  char buf[64];
  if (seconds >= 1e-3) std::snprintf(buf, sizeof buf, "%.2f ms", seconds * 1e3);
  else std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
  return buf;
}

std::string Row(const Stat &s) { return Format(s.median) + " (" + Format(s.low) + " .. " + Format(s.high) + ")"; }

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::vector<int> sizes = {100, 1000, 10000};
  bool logOff = false;
  static const char kUsage[] = "usage: layoutbench [--rounds N] [--sizes 100,1000,10000] [--log port|off]\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::string s = argv[++i];
      for (size_t p = 0; p < s.size();) {
        size_t q = s.find(',', p);
        sizes.push_back(std::atoi(s.substr(p, q - p).c_str()));
        p = q == std::string::npos ? s.size() : q + 1;
      }
    } else if (a == "--log" && i + 1 < argc) {
      logOff = std::string(argv[++i]) == "off";
    } else {
      std::fprintf(stderr, "layoutbench: unknown or incomplete option '%s'\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  char templ[] = "/tmp/layoutbench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  fs::path base = templ, root = base / "root";
  fs::create_directories(root / "Windows");
  fs::copy_file(LAYOUTBENCH_MODULE, root / "Windows" / "Galvex.dll");
  fs::copy_file(fs::path(LAYOUTBENCH_MODULE).parent_path() / "Galvex.res", root / "Windows" / "Galvex.dll.res");
  Gallery::SetGif(fs::path(LAYOUTBENCH_IMAGE_ROOT) / "My Documents" / "My Pictures" / "Dance.gif");

  cesim::host::BootOptions boot;
  boot.root = root;
  boot.echoDebugPort = false;
  if (!cesim::host::Boot(boot)) {
    std::fprintf(stderr, "layoutbench: the device did not boot: %s\n", cesim::host::LastBootError().c_str());
    return 1;
  }
  {
    cesim::pe::ImageOptions pe;
    cesim::pe::VersionInfo version;
    cesim::pe::ParseVersion("5.2.1620.0", version.fileVersion);
    std::copy(version.fileVersion, version.fileVersion + 4, version.productVersion);
    pe.version = version;
    std::vector<uint8_t> image = cesim::pe::BuildImage(pe);
    std::ofstream(root / "Windows" / "pimg.exe", std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
    if (pid) cesim::host::ActAs(pid);
    // The log's settings as the module's first run makes them, then the
    // output chosen.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva", 0, nullptr, 0, 0, nullptr, &key, nullptr);
    RegCloseKey(key);
    {
      gallery::ModuleHost first(u"\\Windows\\Galvex.dll");
      first.Load();
      first.Unload();
    }
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva\\DebLogger", 0, 0, &key);
    DWORD type = logOff ? 0 : 1;
    RegSetValueExW(key, u"OutputType", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&type), sizeof type);
    RegCloseKey(key);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"BenchFrame";
    RegisterClassW(&wc);
    wc.lpfnWndProc = PaneProc;
    wc.lpszClassName = u"BenchPane";
    RegisterClassW(&wc);
    cesim::host::RegisterClassCreator(kClsidVideoThumbnail, [](IUnknown *, REFIID riid, void **ppv) {
      auto *o = new QuickThumbnail();
      o->AddRef();
      HRESULT hr = o->QueryInterface(riid, ppv);
      o->Release();
      return hr;
    });
  }

  std::printf("layoutbench: %d rounds, log lines %s\n", rounds, logOff ? "off" : "to the debug port");
  std::map<int, std::vector<double>> pass, paint, rect, item, move, repaint;
  for (int r = 0; r < rounds; ++r) {
    for (int n : sizes) {
      Gallery g(n);
      if (!g.Open(root)) {
        std::fprintf(stderr, "layoutbench: the gallery of %d items could not be made\n", n);
        return 1;
      }
      auto drain = [] { cesim::host::ClearDebugOutput(); };
      pass[n].push_back(PerCall([&] { g.Pass(); drain(); }, 0.2));
      paint[n].push_back(PerCall([&] { g.Paint(); drain(); }, 0.2));
      // The device's calls of a pass, on an item and overlay in the middle.
      HWND lv = g.list();
      int mid = n / 2;
      std::vector<HWND> overlays = g.Overlays();
      // A shown overlay (over a video) from the middle of the set.
      HWND ov = overlays[overlays.size() / 2];
      for (size_t k = overlays.size() / 2; k < overlays.size(); ++k)
        if (IsWindowVisible(overlays[k])) {
          ov = overlays[k];
          break;
        }
      RECT wr;
      GetWindowRect(ov, &wr);
      POINT tl = {wr.left, wr.top};
      ScreenToClient(lv, &tl);
      rect[n].push_back(PerCall([&] {
        RECT rc = {LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(lv, LVM_GETITEMRECT, WPARAM(mid), reinterpret_cast<LPARAM>(&rc));
      }));
      item[n].push_back(PerCall([&] {
        WCHAR text[MAX_PATH];
        LVITEMW it = {};
        it.mask = 0xFFFF;
        it.iItem = mid;
        it.stateMask = 0xFFFF;
        it.pszText = text;
        it.cchTextMax = MAX_PATH - 1;
        SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      }));
      move[n].push_back(PerCall([&] {
        SetWindowPos(ov, nullptr, tl.x, tl.y, wr.right - wr.left, wr.bottom - wr.top, SWP_NOZORDER);
      }));
      repaint[n].push_back(PerCall([&] {
        InvalidateRect(ov, nullptr, TRUE);
        UpdateWindow(ov);
      }));
      g.Close();
      cesim::host::ClearDebugOutput();
    }
  }

  std::printf("\n| items | pass | paint |\n|---:|---|---|\n");
  for (int n : sizes) std::printf("| %d | %s | %s |\n", n, Row(Summarise(pass[n])).c_str(), Row(Summarise(paint[n])).c_str());
  std::printf("\nper call with n overlays (median of rounds):\n\n| items | item rectangle | item (path) | move | invalidate + repaint |\n|---:|---|---|---|---|\n");
  for (int n : sizes)
    std::printf("| %d | %s | %s | %s | %s |\n", n, Format(Summarise(rect[n]).median).c_str(),
                Format(Summarise(item[n]).median).c_str(), Format(Summarise(move[n]).median).c_str(),
                Format(Summarise(repaint[n]).median).c_str());

  bool met = true;
  std::printf("\n");
  for (size_t i = 1; i < sizes.size(); ++i) {
    int a = sizes[i - 1], b = sizes[i];
    double k = double(b) / a;
    double rp = Summarise(pass[b]).median / Summarise(pass[a]).median;
    double rq = Summarise(paint[b]).median / Summarise(paint[a]).median;
    std::printf("time(%d) / time(%d): pass %.2f, paint %.2f (linear: %.0f)\n", b, a, rp, rq, k);
    if (a == 1000 && b == 10000 && (rp > 11 || rq > 11)) met = false;
    double rr = Summarise(rect[b]).median / Summarise(rect[a]).median;
    double ri = Summarise(item[b]).median / Summarise(item[a]).median;
    double rm = Summarise(move[b]).median / Summarise(move[a]).median;
    double rv = Summarise(repaint[b]).median / Summarise(repaint[a]).median;
    std::printf("  per call %d vs %d: rectangle %.2f, item %.2f, move %.2f, repaint %.2f (constant: 1)\n", b, a, rr,
                ri, rm, rv);
  }
  std::printf("goal time(10000) / time(1000) <= 11: %s\n", met ? "met" : "NOT met");

  cesim::host::Shutdown();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
