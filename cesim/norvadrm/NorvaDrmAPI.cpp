// NorvaDrmAPI.cpp - the emulated device's content-protection library.
//
// Protected files (format: NorvaDrmFormat.h) are opened through the device's
// own file API, so paths stay inside the device.  The device key is the
// REG_BINARY value "DeviceKey" (16 bytes) of HKEY_LOCAL_MACHINE\Comm\Security\NorvaDrm,
// read at each open and wiped after use; it is never written anywhere.
//
// Exports (by ordinal; see NorvaDrmAPI.def):
//   1  NorvaDrm_IsProtectedFile(path): TRUE when the file starts with the
//      protected-file magic.  Needs no key.
//   14 NorvaDrm_CreateFile(the seven CreateFileW arguments): read access and
//      OPEN_EXISTING only.  Checks the header, the file's size and the header
//      tag (which proves the key).  INVALID_HANDLE_VALUE on failure, with
//      ERROR_BAD_FORMAT (not protected, or an unknown version), ERROR_INVALID_DATA
//      (damaged, or protected under another key), ERROR_ACCESS_DENIED (no device
//      key, or write access asked), ERROR_INVALID_PARAMETER, or the file call's error.
//   15 NorvaDrm_ReadFile(handle, buffer, count, &read): plain content from the
//      current position; at or past the end 0 bytes and TRUE.  A chunk whose tag
//      does not match ends the read: FALSE, ERROR_INVALID_DATA, and the count of
//      the checked bytes delivered before it.  Nothing unchecked is ever written
//      to the caller's buffer.
//   16 NorvaDrm_SetFilePointer(handle, distance, method): FILE_BEGIN takes the
//      distance as an unsigned 32-bit offset; FILE_CURRENT and FILE_END as signed.
//      Returns the new position (positions past the end are allowed), or
//      INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK.
//   18 NorvaDrm_GetFileSize(handle, &high): the plain content's size.
//   19 NorvaDrm_CloseHandle(handle).
#include "NorvaDrmFormat.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The platform headers come last: they define names of the device's C runtime.
#include <windows.h>

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

namespace {

struct DrmHandle {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint8_t raw[norvadrm::kHeaderSize] = {};
  norvadrm::Header header;
  std::unique_ptr<norvadrm::Cipher> cipher;
  uint64_t pos = 0;
  uint64_t cachedChunk = UINT64_MAX;  // index of the chunk held in plain, checked
  std::vector<uint8_t> sealed;        // one chunk's ciphertext and tag
  std::vector<uint8_t> plain;         // the cached chunk's plain bytes

  ~DrmHandle() {
    if (!plain.empty()) norvadrm::Wipe(plain.data(), plain.size());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

std::mutex g_lock;
std::unordered_map<HANDLE, std::unique_ptr<DrmHandle>> g_handles;

const WCHAR kKeyPath[] = u"Comm\\Security\\NorvaDrm";
const WCHAR kKeyValue[] = u"DeviceKey";

bool ReadDeviceKey(norvadrm::Key *key) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &hKey) != ERROR_SUCCESS) return false;
  BYTE data[norvadrm::kKeySize];
  DWORD type = 0, size = sizeof data;
  LONG rc = RegQueryValueExW(hKey, kKeyValue, nullptr, &type, data, &size);
  RegCloseKey(hKey);
  bool ok = rc == ERROR_SUCCESS && type == REG_BINARY && size == norvadrm::kKeySize;
  if (ok) std::memcpy(key->data(), data, norvadrm::kKeySize);
  norvadrm::Wipe(data, sizeof data);
  return ok;
}

// Reads exactly `size` bytes at `offset` of the underlying file.
bool ReadExactly(HANDLE file, uint64_t offset, uint8_t *out, DWORD size) {
  LONG high = LONG(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  if (SetFilePointer(file, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    return false;
  DWORD done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(file, out + done, size - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

// Makes chunk `index` the cached, checked chunk.
bool LoadChunk(DrmHandle *h, uint64_t index) {
  if (h->cachedChunk == index) return true;
  h->cachedChunk = UINT64_MAX;
  uint32_t n = norvadrm::ChunkPlainSize(h->header, index);
  if (n == 0) return false;
  if (!ReadExactly(h->file, norvadrm::ChunkOffset(h->header, index), h->sealed.data(),
                   DWORD(n + norvadrm::kTagSize))) {
    SetLastError(ERROR_INVALID_DATA);  // the header promised these bytes
    return false;
  }
  if (!h->cipher->OpenChunk(h->raw, uint32_t(index), h->sealed.data(), n, h->sealed.data() + n,
                            h->plain.data())) {
    norvadrm::Wipe(h->plain.data(), n);
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  h->cachedChunk = index;
  return true;
}

DrmHandle *Lookup(HANDLE handle) {
  auto it = g_handles.find(handle);
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

}  // namespace

extern "C" {

BOOL WINAPI NorvaDrm_IsProtectedFile(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  uint8_t magic[sizeof norvadrm::kMagic];
  DWORD got = 0;
  BOOL ok = ReadFile(file, magic, sizeof magic, &got, nullptr);
  CloseHandle(file);
  return ok && norvadrm::HasMagic(magic, got) ? TRUE : FALSE;
}

HANDLE WINAPI NorvaDrm_CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD creation, DWORD flags, HANDLE templ) {
  (void)templ;
  if (path == nullptr || creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((access & ~GENERIC_READ) != 0 || access == 0) {
    SetLastError(ERROR_ACCESS_DENIED);  // protected content is read-only
    return INVALID_HANDLE_VALUE;
  }

  auto h = std::make_unique<DrmHandle>();
  h->file = CreateFileW(path, GENERIC_READ, share, security, OPEN_EXISTING, flags, nullptr);
  if (h->file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;

  DWORD got = 0;
  if (!ReadFile(h->file, h->raw, sizeof h->raw, &got, nullptr)) return INVALID_HANDLE_VALUE;
  if (got < sizeof h->raw) {
    SetLastError(norvadrm::HasMagic(h->raw, got) ? ERROR_INVALID_DATA : ERROR_BAD_FORMAT);
    return INVALID_HANDLE_VALUE;
  }
  switch (norvadrm::ParseHeader(h->raw, &h->header)) {
    case norvadrm::Status::kOk: break;
    case norvadrm::Status::kNotProtected:
    case norvadrm::Status::kUnsupported: SetLastError(ERROR_BAD_FORMAT); return INVALID_HANDLE_VALUE;
    default: SetLastError(ERROR_INVALID_DATA); return INVALID_HANDLE_VALUE;
  }
  DWORD sizeHigh = 0;
  DWORD sizeLow = GetFileSize(h->file, &sizeHigh);
  uint64_t fileSize = (uint64_t(sizeHigh) << 32) | sizeLow;
  if (fileSize != norvadrm::ProtectedSize(h->header.contentLength, h->header.chunkSize)) {
    SetLastError(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }

  norvadrm::Key key;
  if (!ReadDeviceKey(&key)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  h->cipher = std::make_unique<norvadrm::Cipher>(key);
  norvadrm::Wipe(key.data(), key.size());
  if (!h->cipher->ok()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (!h->cipher->VerifyHeader(h->raw)) {
    SetLastError(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }
  h->sealed.resize(size_t(h->header.chunkSize) + norvadrm::kTagSize);
  h->plain.resize(h->header.chunkSize);

  std::lock_guard<std::mutex> lock(g_lock);
  HANDLE handle = reinterpret_cast<HANDLE>(h.get());
  g_handles[handle] = std::move(h);
  return handle;
}

BOOL WINAPI NorvaDrm_ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD read) {
  if (read != nullptr) *read = 0;
  std::lock_guard<std::mutex> lock(g_lock);
  DrmHandle *h = Lookup(handle);
  if (h == nullptr) return FALSE;
  if (read == nullptr || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t length = h->header.contentLength;
  auto *out = static_cast<uint8_t *>(buffer);
  DWORD done = 0;
  while (done < count && h->pos < length) {
    uint64_t index = h->pos / h->header.chunkSize;
    uint32_t offset = uint32_t(h->pos % h->header.chunkSize);
    if (!LoadChunk(h, index)) {
      *read = done;
      return FALSE;
    }
    uint32_t avail = norvadrm::ChunkPlainSize(h->header, index) - offset;
    DWORD n = count - done < avail ? count - done : avail;
    std::memcpy(out + done, h->plain.data() + offset, n);
    done += n;
    h->pos += n;
  }
  *read = done;
  return TRUE;
}

DWORD WINAPI NorvaDrm_SetFilePointer(HANDLE handle, LONG distance, DWORD method) {
  std::lock_guard<std::mutex> lock(g_lock);
  DrmHandle *h = Lookup(handle);
  if (h == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t base;
  int64_t delta = distance;
  switch (method) {
    case FILE_BEGIN: base = 0; delta = int64_t(uint32_t(distance)); break;
    case FILE_CURRENT: base = int64_t(h->pos); break;
    case FILE_END: base = int64_t(h->header.contentLength); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  int64_t pos = base + delta;
  if (pos < 0 || pos > int64_t(UINT32_MAX) - 1) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  h->pos = uint64_t(pos);
  SetLastError(ERROR_SUCCESS);
  return DWORD(pos);
}

DWORD WINAPI NorvaDrm_GetFileSize(HANDLE handle, LPDWORD high) {
  std::lock_guard<std::mutex> lock(g_lock);
  DrmHandle *h = Lookup(handle);
  if (h == nullptr) return INVALID_FILE_SIZE;
  if (high != nullptr) *high = DWORD(h->header.contentLength >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(h->header.contentLength);
}

BOOL WINAPI NorvaDrm_CloseHandle(HANDLE handle) {
  std::unique_ptr<DrmHandle> h;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    h = std::move(it->second);
    g_handles.erase(it);
  }
  return TRUE;  // the file closes with h
}

// Handles still open when the library goes are closed by the table's
// destructor, which runs when the library is unloaded (or the program exits);
// DllMain has nothing to do.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

}  // extern "C"
