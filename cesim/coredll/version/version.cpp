// Version resources of the device's program files (GetFileVersionInfo family).
#include "internal/core.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/files_internal.h"
#include "version/peimage.h"

namespace cesim {
namespace {

// A whole device file, read into memory (a mapping would fault when the host
// cut the file short meanwhile).  Program files are far smaller than the limit.
class FileView {
 public:
  DWORD Open(LPCWSTR devicePath) {
    DWORD err = 0;
    int fd = OpenDeviceFileForReading(devicePath, nullptr, nullptr, &err);
    if (fd < 0) return err;
    bool read = ReadWholeFile(fd, size_t(64) << 20, &bytes_, &err);
    ::close(fd);
    if (!read) return err;
    return bytes_.empty() ? ERROR_BAD_FORMAT : ERROR_SUCCESS;
  }
  const uint8_t *data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

// The offset found counts from view.data(), so the caller owns the view and must keep it alive
// until the bytes are copied.
DWORD LocateVersion(FileView &view, LPCWSTR path, size_t *offset, size_t *length) {
  DWORD err = view.Open(path);
  if (err != ERROR_SUCCESS) return err;
  return pe::FindVersionResource(view.data(), view.size(), offset, length);
}

}  // namespace
}  // namespace cesim

using namespace cesim;

extern "C" DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  FileView view;
  size_t offset = 0, length = 0;
  DWORD err = LocateVersion(view, lptstrFilename, &offset, &length);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  if (length > 0xFFFF) length = 0xFFFF;  // a version block is at most 64 KB long
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(length);
}

extern "C" BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  (void)dwHandle;  // ignored, as on the device
  if (lpData == nullptr || dwLen == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FileView view;
  size_t offset = 0, length = 0;
  DWORD err = LocateVersion(view, lptstrFilename, &offset, &length);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  if (length > 0xFFFF) length = 0xFFFF;
  // A buffer smaller than the resource is no error: the block is cut to fit, and its length field
  // is corrected below.
  size_t n = length < dwLen ? length : dwLen;
  if (n < 6) {
    // Not even a block header fits: nothing a lookup could use.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, view.data() + offset, n);
  // The block's own length is what VerQueryValueW stays within: it must not
  // claim more than the bytes copied.
  {
    auto *b = static_cast<uint8_t *>(lpData);
    // The length is the first 16-bit word, low byte first: bytes 34 03 mean 0x0334 = 820. With
    // dwLen 512, n is 512 and the word is rewritten as 00 02. Since n is at most 0xFFFF, two bytes
    // always hold it.
    size_t claimed = static_cast<size_t>(b[0] | (b[1] << 8));
    if (claimed > n) {
      b[0] = static_cast<uint8_t>(n & 0xFF);
      b[1] = static_cast<uint8_t>((n >> 8) & 0xFF);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueW(const LPVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen) {
  // Outputs are cleared before any check, so a failed call leaves no stale pointer or length.
  // puLen may be null, lplpBuffer may not.
  if (lplpBuffer) *lplpBuffer = nullptr;
  if (puLen) *puLen = 0;
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto *b = static_cast<const uint8_t *>(pBlock);
  // The caller passes no size, so the lookup is bounded by the length word that
  // GetFileVersionInfoW has limited to the bytes copied.
  size_t size = static_cast<size_t>(b[0] | (b[1] << 8));
  const void *value = nullptr;
  UINT len = 0;
  if (!pe::QueryVersionValue(b, size, lpSubBlock, &value, &len)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<void *>(value);
  if (puLen) *puLen = len;
  return TRUE;
}
