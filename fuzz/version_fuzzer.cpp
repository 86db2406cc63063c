// libFuzzer target: arbitrary bytes as a device program file through the
// version-resource reader (GetFileVersionInfoSizeW, GetFileVersionInfoW and
// VerQueryValueW, as the module reads "\windows\pimg.exe").  Every value found
// must lie inside the caller's buffer; nothing may read outside the file.
#include "FuzzDevice.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdev::Start();
  return 0;
}

namespace {

void Query(const std::vector<uint8_t> &block, const char16_t *path, bool text) {
  void *value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(const_cast<uint8_t *>(block.data()), reinterpret_cast<LPCWSTR>(path), &value, &len)) return;
  const uint8_t *p = static_cast<const uint8_t *>(value), *begin = block.data(), *end = begin + block.size();
  const size_t bytes = text ? size_t(len) * 2 : len;
  if (p < begin || p > end || bytes > size_t(end - p)) std::abort();
  if (!text && len >= 4 && path[1] == 0) {
    uint32_t signature;
    std::memcpy(&signature, p, 4);
    (void)signature;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdev::Arm(data, &size);
  const std::u16string path = fuzzdev::Put("program.exe", data, size);
  DWORD handle = 0;
  DWORD n = GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(path.c_str()), &handle);
  if (n > 0) {
    // The size told and a smaller buffer: the copy is cut, never overrun.
    for (DWORD len : {n, n / 2 + 1}) {
      std::vector<uint8_t> block(len);
      if (!GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(path.c_str()), handle, len, block.data())) continue;
      Query(block, u"\\", false);
      Query(block, u"\\VarFileInfo\\Translation", false);
      Query(block, u"\\StringFileInfo\\040904B0\\FileVersion", true);
      Query(block, u"\\StringFileInfo\\040904b0\\ProductVersion", true);
      Query(block, u"\\StringFileInfo", false);
    }
  }
  fuzzdev::Disarm();
  return 0;
}
