// ThumbDevice.h - a temporary emulated device (in a run folder of
// cesim::host::MakeRunFolder, so one a killed run left is removed by the next) with the video-thumbnail object
// installed ("\Windows\VideoThumb.dll", registered under HKEY_CLASSES_ROOT\CLSID
// unless asked not to), and the request that the gallery module makes of it:
// CoInitializeEx, CoCreateInstance, GetThumbnail, Release, CoUninitialize.
// Used by thumbcheck, the object's tests, its benchmark and its fuzz target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "VideoThumb.h"

namespace vthumb_host {

// The device libraries: GALVEX_DEVICE_LIBDIR, else ../lib beside the program.
std::filesystem::path FindDeviceLibrary(const std::string &name);

class ThumbDevice {
 public:
  // Boots the device; `library` is the host file of VideoThumb.dll.
  ThumbDevice(const std::filesystem::path &library, bool registerClass = true);
  ~ThumbDevice();
  ThumbDevice(const ThumbDevice &) = delete;
  ThumbDevice &operator=(const ThumbDevice &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  const std::filesystem::path &root() const { return root_; }

  // Copies a host file into the device folder as "\Media\<name>" (holes kept,
  // at most kMaxCopyBytes of data: cesim::host::CopyHostFileSparse), or writes
  // bytes there, and answers its device path.  Empty on failure.  The copies
  // live in the run folder, which goes with the device (or, after a run that
  // was killed, at the next run's start).
  static constexpr uint64_t kMaxCopyBytes = uint64_t(1) << 30;
  std::u16string AddFile(const std::filesystem::path &hostFile, const std::string &name);
  std::u16string AddBytes(const std::string &name, const void *data, size_t size);

 private:
  std::filesystem::path base_, root_;
  bool ok_ = false;
  std::string error_;
};

struct Thumb {
  HRESULT hr = E_FAIL;
  bool handleNull = true;  // the output handle was left null
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, read back through GDI
};

// One request as the module makes it; `tune` (may be empty) is called with the
// object before GetThumbnail.  The bitmap is read back and deleted.
Thumb RequestThumbnail(const std::u16string &devicePath, int width, int height,
                       const std::function<void(IVideoThumbnail *)> &tune = {});

// Reads a bitmap's pixels through a memory device context.
std::vector<uint32_t> ReadBitmap(HBITMAP hbm, int *width, int *height);

// 8-bit RGB PNG.
bool WritePng(const std::filesystem::path &path, int width, int height, const std::vector<uint32_t> &pixels);

// "not a video (0x80040201)" and the like.
std::string DescribeResult(HRESULT hr);

}  // namespace vthumb_host
