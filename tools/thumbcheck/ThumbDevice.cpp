// ThumbDevice.cpp - see ThumbDevice.h.
#include <cesim/files.h>
#include <cesim/host.h>
#include <cesim/screen.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "ThumbDevice.h"

#include <objbase.h>

namespace fs = std::filesystem;

namespace vthumb_host {

// The folder named by the environment variable comes first, then two places worked out from the
// running program: for /opt/x/bin/thumbcheck they are /opt/x/lib and then /opt/x/bin itself. The
// first folder that holds a regular file of this name wins, and an empty path means none does.
fs::path FindDeviceLibrary(const std::string &name) {
  std::vector<fs::path> dirs;
  if (const char *env = std::getenv("GALVEX_DEVICE_LIBDIR")) dirs.emplace_back(env);
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    dirs.push_back(self.parent_path().parent_path() / "lib");
    dirs.push_back(self.parent_path());
  }
  for (const fs::path &d : dirs)
    if (fs::is_regular_file(d / name, ec)) return d / name;
  return {};
}

// A failed step stores its reason in error_ and returns early, so ok_ stays false and callers must
// test ok() before using the device. The DLL is copied in before the boot, and the registry is
// written only once a device process is current.
ThumbDevice::ThumbDevice(const fs::path &library, bool registerClass) {
  std::error_code ec;
  // The run's folder; those of runs that were killed go first.
  base_ = cesim::host::MakeRunFolder("vthumb", &error_);
  if (base_.empty()) return;
  root_ = base_ / "root";
  fs::create_directories(root_ / "Windows", ec);
  fs::create_directories(root_ / "Media", ec);
  // An empty library path, as FindDeviceLibrary gives when it finds nothing, ends here with the
  // same message as a failed copy.
  if (library.empty() || !fs::copy_file(library, root_ / "Windows" / "VideoThumb.dll", ec)) {
    error_ = "cannot install VideoThumb.dll from '" + library.string() + "'";
    return;
  }
  cesim::host::BootOptions boot;
  boot.root = root_;
  boot.echoDebugPort = false;
  if (!cesim::host::Boot(boot)) {
    error_ = "the emulated device does not boot";
    return;
  }
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  if (pid == 0 || !cesim::host::ActAs(pid)) {
    error_ = "cannot start the device process";
    return;
  }
  if (registerClass) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The registry wants a REG_SZ size in bytes with the terminator included, which sizeof gives
    // for an array: 23 characters and the null make 48 bytes. A pointer here would break that.
    const WCHAR value[] = u"\\Windows\\VideoThumb.dll";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{46E80774-C70A-4C94-99DA-8F1F468914DB}\\InprocServer32", 0,
                        nullptr, 0, 0, nullptr, &key, &disposition) != ERROR_SUCCESS ||
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), sizeof value) !=
            ERROR_SUCCESS) {
      // The key is open here if it was created but its value could not be set; it is still null if
      // the creation itself failed.
      if (key) RegCloseKey(key);
      error_ = "cannot register the thumbnail class";
      return;
    }
    RegCloseKey(key);
  }
  ok_ = true;
}

ThumbDevice::~ThumbDevice() {
  // This also runs after a constructor that returned early, hence both tests. The device is shut
  // down before its root folder, which lies under base_, is deleted.
  if (cesim::host::IsBooted()) cesim::host::Shutdown();
  std::error_code ec;
  if (!base_.empty()) fs::remove_all(base_, ec);
}

std::u16string ThumbDevice::AddFile(const fs::path &hostFile, const std::string &name) {
  // A copy that keeps the file's holes and is bounded: a large sparse file
  // takes no room, and one with more data than kMaxCopyBytes is refused.
  std::error_code ec;
  fs::remove(root_ / "Media" / name, ec);
  if (!cesim::host::CopyHostFileSparse(hostFile, root_ / "Media" / name, kMaxCopyBytes)) return {};
  // Each byte becomes one UTF-16 unit, so the device path matches the host name only for ASCII
  // names.
  return u"\\Media\\" + std::u16string(name.begin(), name.end());
}

std::u16string ThumbDevice::AddBytes(const std::string &name, const void *data, size_t size) {
  std::ofstream out(root_ / "Media" / name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), std::streamsize(size));
  // A failed open leaves the stream in a failed state too, so this one test covers both the open
  // and the write.
  if (!out) return {};
  return u"\\Media\\" + std::u16string(name.begin(), name.end());
}

std::vector<uint32_t> ReadBitmap(HBITMAP hbm, int *width, int *height) {
  BITMAP bm = {};
  std::vector<uint32_t> pixels;
  *width = *height = 0;
  if (GetObjectW(hbm, sizeof bm, &bm) == 0) return pixels;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, hbm);
  pixels.resize(size_t(bm.bmWidth) * size_t(bm.bmHeight));
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x) {
      COLORREF c = GetPixel(dc, x, y);  // 0x00BBGGRR
      // GDI keeps red in the low byte, so the channels are swapped: 0x00102030 becomes 0x00302010.
      // Rows are packed without padding; in a bitmap 96 wide, x 5 of row 2 is element 197.
      pixels[size_t(y) * bm.bmWidth + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  // A bitmap still selected into a device context cannot be deleted, and RequestThumbnail deletes
  // this one right after the read.
  SelectObject(dc, old);
  DeleteDC(dc);
  *width = bm.bmWidth;
  *height = bm.bmHeight;
  return pixels;
}

Thumb RequestThumbnail(const std::u16string &devicePath, int width, int height,
                       const std::function<void(IVideoThumbnail *)> &tune) {
  Thumb t;
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A failed CoInitializeEx must not be paired with CoUninitialize, so this path returns at once.
  if (FAILED(init)) {
    t.hr = init;
    return t;
  }
  IVideoThumbnail *thumb = nullptr;
  t.hr = CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                          reinterpret_cast<void **>(&thumb));
  if (SUCCEEDED(t.hr)) {
    if (tune) tune(thumb);
    HBITMAP hbm = reinterpret_cast<HBITMAP>(1);  // the object must clear it on failure
    // The box goes in and the actual size comes out through the same two variables, so copies are
    // passed.
    int w = width, h = height;
    t.hr = thumb->GetThumbnail(devicePath.c_str(), &hbm, &w, &h);
    t.handleNull = hbm == nullptr;
    if (SUCCEEDED(t.hr) && hbm != nullptr) {
      int bw = 0, bh = 0;
      t.pixels = ReadBitmap(hbm, &bw, &bh);
      t.width = bw;
      t.height = bh;
      if (bw != w || bh != h) t.hr = E_UNEXPECTED;  // the sizes handed back must be the bitmap's
    }
    // The bitmap belongs to the caller and is freed whatever the result code; null and the marker
    // value 1 are not handles to free.
    if (hbm != nullptr && hbm != reinterpret_cast<HBITMAP>(1)) DeleteObject(hbm);
    // The object must be released before CoUninitialize, which may unload the DLL holding its
    // code.
    thumb->Release();
  }
  CoUninitialize();
  return t;
}

bool WritePng(const fs::path &path, int width, int height, const std::vector<uint32_t> &pixels) {
  // A fresh file renamed over the name: a link planted there is replaced.
  return cesim::host::SavePng(path, width, height, pixels);
}

std::string DescribeResult(HRESULT hr) {
  const char *what = nullptr;
  switch (hr) {
    case S_OK: what = "done"; break;
    case E_POINTER: what = "null argument"; break;
    case E_INVALIDARG: what = "bad size"; break;
    case E_OUTOFMEMORY: what = "out of memory"; break;
    case VTHUMB_E_NOTVIDEO: what = "not a video"; break;
    case VTHUMB_E_NOVIDEOSTREAM: what = "no video stream"; break;
    case VTHUMB_E_UNDECODABLE: what = "cannot decode the video"; break;
    case VTHUMB_E_TOOMANYSTREAMS: what = "too many streams"; break;
    case VTHUMB_E_BUSY: what = "the thread's time budget is used up, ask again later"; break;
    case REGDB_E_CLASSNOTREG: what = "class not registered"; break;
    case HRESULT_FROM_WIN32(ERROR_TIMEOUT): what = "took too long"; break;
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what = "file not found"; break;
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): what = "path not found"; break;
    case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED): what = "access denied"; break;
    // Success codes other than S_OK land here as well.
    default: what = "failed"; break;
  }
  // The text takes 10 characters and a null, so 16 bytes are enough; a missing file gives "file
  // not found (0x80070002)".
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  return std::string(what) + " (" + code + ")";
}

}  // namespace vthumb_host
