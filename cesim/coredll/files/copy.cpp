// CopyFileW: a file copied to a new name through the device's own file calls,
// so the copy follows every rule of CreateFileW (paths kept inside the device
// folder, share modes, read-only files, the writes held back for the file).
#include <fileapi.h>

#include <memory>

#include "internal/core.h"

namespace {

// Closes a file handle when the copy is done with it.
struct Closer {
  HANDLE h;
  ~Closer() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

extern "C" BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  Closer in{CreateFileW(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
  if (in.h == INVALID_HANDLE_VALUE) return FALSE;
  // The existing file's attributes go to the new file (FILE_ATTRIBUTE_READONLY
  // is the one the device's files keep).
  const DWORD attributes = GetFileAttributesW(lpExistingFileName);
  const DWORD readOnly = attributes != INVALID_FILE_ATTRIBUTES ? attributes & FILE_ATTRIBUTE_READONLY : 0;
  // No other handle may have the new file open while it is written: a copy
  // onto the existing file itself fails with ERROR_SHARING_VIOLATION before
  // anything is emptied.
  Closer out{CreateFileW(lpNewFileName, GENERIC_WRITE, 0, nullptr, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                         readOnly, nullptr)};
  if (out.h == INVALID_HANDLE_VALUE) return FALSE;
  const DWORD kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in.h, buffer.get(), kChunk, &got, nullptr)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    if (!WriteFile(out.h, buffer.get(), got, &put, nullptr) || put != got) {
      error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
      break;
    }
  }
  if (error == ERROR_SUCCESS && !FlushFileBuffers(out.h)) error = GetLastError();
  if (error != ERROR_SUCCESS) {
    // No half copy stays behind under the new name.
    CloseHandle(out.h);
    out.h = INVALID_HANDLE_VALUE;
    DeleteFileW(lpNewFileName);
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
