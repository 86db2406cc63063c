// Reading and writing open files: ReadFile through the handle's read-ahead
// window, WriteFile with the writes held back per file, the size as the device
// sees it, SetFilePointer, GetFileSize, SetEndOfFile, FlushFileBuffers, and the
// control API's read counting and read faults.  A read or write that the
// window or the held-back run cannot take goes to the host file with pread or
// pwrite at the handle's position, repeated until it is done.  The lock order
// is in file_layer.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "cesim/files.h"
#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

namespace cesim {
namespace files {

int FlushHeld(SharedFile *sf) {
  size_t done = 0;
  int err = 0;
  while (done < sf->held.size()) {
    ssize_t n = ::pwrite(sf->writeFd, sf->held.data() + done, sf->held.size() - done,
                         static_cast<off_t>(sf->heldAt + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  sf->held.clear();
  sf->holding.store(false, std::memory_order_release);
  return err;
}

int FlushIfHolding(SharedFile *sf) {
  if (!sf->holding.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(sf->m);
  return sf->holding.load(std::memory_order_relaxed) ? FlushHeld(sf) : 0;
}

namespace {

std::atomic<uint64_t> g_readCalls{0};

// Read failure injection (cesim::host::FailFileReads).
struct ReadFaults {
  std::mutex m;
  std::atomic<bool> on{false};
  int skip = 0, count = 0;
  host::ReadFault fault = host::ReadFault::Short;
} g_faults;

// Read-ahead: a read of at least kAheadMin bytes that the handle's window
// cannot serve fills the window with up to kAhead bytes from the position on;
// a fill that continues where a full window ended takes twice as many, up to
// kAheadMax (a file read from start to end costs a quarter of the preads,
// while the window stays well inside a core's second-level cache).  A smaller
// read reads what it asks for and keeps it in an otherwise empty window.  The
// window is dropped when the device writes the file (any handle).
constexpr size_t kAhead = 64 * 1024;
constexpr size_t kAheadMax = 256 * 1024;
constexpr size_t kAheadMin = 4096;

// Windows of closed handles, one of each size, kept for the next handle that
// needs one: without them every file read through a window would allocate
// and free 64 KiB, and every file read straight on 256 KiB more, with the
// host's heap growing and shrinking around them.
std::atomic<char *> g_spareWindows[2];  // kAhead and kAheadMax bytes

std::atomic<char *> &SpareSlot(size_t cap) { return g_spareWindows[cap == kAheadMax ? 1 : 0]; }

std::unique_ptr<char[]> TakeWindow(size_t cap) {
  char *w = SpareSlot(cap).exchange(nullptr, std::memory_order_acq_rel);
  return std::unique_ptr<char[]>(w != nullptr ? w : new char[cap]);
}
constexpr int64_t kSizeReuseNs = 1000000;

}  // namespace

void GiveBackWindow(std::unique_ptr<char[]> window, size_t cap) {
  if (!window || (cap != kAhead && cap != kAheadMax)) return;
  delete[] SpareSlot(cap).exchange(window.release(), std::memory_order_acq_rel);
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace files

namespace host {
uint64_t FileReadCalls() { return g_readCalls.load(std::memory_order_relaxed); }
void ResetFileReadCalls() { g_readCalls.store(0, std::memory_order_relaxed); }

void FailFileReads(int skip, int count, ReadFault fault) {
  std::lock_guard<std::mutex> lock(g_faults.m);
  g_faults.skip = skip > 0 ? skip : 0;
  g_faults.count = count > 0 ? count : 0;
  g_faults.fault = fault;
  g_faults.on.store(g_faults.count > 0);
}
}  // namespace host

}  // namespace cesim

// The open file behind a handle, kept alive while the call uses it.
static std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  // The kind tells a file object apart without a dynamic_cast.
  std::shared_ptr<KernelObject> obj = RefHandle(h);
  if (obj == nullptr || obj->Kind() != kFileKind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<FileObject>(std::move(obj));
}

// How much of a read of `want` bytes the injected faults let through, and
// whether the read fails instead.
static size_t InjectedLimit(size_t want, bool *fail, DWORD *error) {
  *fail = false;
  if (!g_faults.on.load(std::memory_order_relaxed)) return want;
  std::lock_guard<std::mutex> lock(g_faults.m);
  if (g_faults.count <= 0) return want;
  if (g_faults.skip > 0) {
    --g_faults.skip;
    return want;
  }
  if (--g_faults.count == 0) g_faults.on.store(false);
  if (g_faults.fault == host::ReadFault::Fail) {
    *fail = true;
    *error = ERROR_GEN_FAILURE;
    return 0;
  }
  return want / 2;  // short: as if the file ended there
}

// Serves a read from the handle's read-ahead window, filling it when the read
// is large enough to be worth it (posMutex held).  False: read from the file.
static bool ReadThroughWindow(FileObject *f, char *dst, size_t want, size_t *done, int *err) {
  const uint64_t writes = f->shared->writes.load(std::memory_order_acquire);
  if (f->aheadLen != 0 && f->aheadWrites != writes) f->aheadLen = 0;
  if (f->aheadLen != 0 && f->pos >= f->aheadAt && f->pos + want <= f->aheadAt + f->aheadLen) {
    std::memcpy(dst, f->ahead.get() + (f->pos - f->aheadAt), want);
    *done = want;
    return true;
  }
  if (want == 0 || want >= kAhead) return false;
  if (want < kAheadMin) {
    // A small read goes to the file as asked; its bytes are kept, so that
    // reading them again (a stream that refills at the last byte it was
    // given, a walk that steps back) costs no host call.  A window of a
    // larger fill is not given up for it.
    if (f->aheadLen != 0 && f->aheadSize != 0) return false;
    if (f->aheadCap == 0) {
      f->ahead = TakeWindow(kAhead);
      f->aheadCap = kAhead;
    }
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(f->fd, f->ahead.get() + got, want - got, static_cast<off_t>(f->pos + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        *err = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // Size 0: not a full window, so a read on from its end starts afresh.
    f->aheadAt = f->pos;
    f->aheadLen = got;
    f->aheadSize = 0;
    f->aheadWrites = writes;
    std::memcpy(dst, f->ahead.get(), got);
    *done = got;
    return true;
  }
  // A read that starts in the window and runs past its end takes the window's
  // part from it and fills the next window from where this one ends, so that
  // no byte is read from the host twice.
  size_t head = 0;
  if (f->aheadLen != 0 && f->pos >= f->aheadAt && f->pos < f->aheadAt + f->aheadLen) {
    head = static_cast<size_t>(f->aheadAt + f->aheadLen - f->pos);
    std::memcpy(dst, f->ahead.get() + (f->pos - f->aheadAt), head);
  }
  const uint64_t from = f->pos + head;
  const size_t need = want - head;
  // The window grows while the file is read on from where a full window ended.
  const bool onward = f->aheadLen != 0 && f->aheadLen == f->aheadSize && from == f->aheadAt + f->aheadLen;
  const size_t size = onward ? std::min(2 * f->aheadSize, kAheadMax) : kAhead;
  if (size > f->aheadCap) {
    const size_t cap = size <= kAhead ? kAhead : kAheadMax;
    GiveBackWindow(std::move(f->ahead), f->aheadCap);
    f->ahead = TakeWindow(cap);
    f->aheadCap = cap;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(f->fd, f->ahead.get() + got, size - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got >= need) break;  // a short read is the end of the file for now
  }
  f->aheadAt = from;
  f->aheadLen = got;
  f->aheadSize = size;
  f->aheadWrites = writes;
  const size_t tail = got < need ? got : need;
  std::memcpy(dst + head, f->ahead.get(), tail);
  *done = head + tail;
  return true;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  g_readCalls.fetch_add(1, std::memory_order_relaxed);
  bool injectedFail = false;
  DWORD injectedError = 0;
  const size_t want = InjectedLimit(nNumberOfBytesToRead, &injectedFail, &injectedError);
  FlushIfHolding(f->shared.get());
  std::lock_guard<std::mutex> lock(f->posMutex);
  char *dst = static_cast<char *>(lpBuffer);
  size_t done = 0;
  int err = 0;
  if (!ReadThroughWindow(f.get(), dst, want, &done, &err)) {
    while (done < want) {
      ssize_t n = ::pread(f->fd, dst + done, want - done, static_cast<off_t>(f->pos + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) break;  // end of file: success with what was read
      done += static_cast<size_t>(n);
    }
  }
  f->pos += done;
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  if (err != 0) return Fail(ErrnoToError(err));
  if (injectedFail) return Fail(injectedError);
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (nNumberOfBytesToWrite == 0) return TRUE;
  std::lock_guard<std::mutex> lock(f->posMutex);
  SharedFile *sf = f->shared.get();
  const char *src = static_cast<const char *>(lpBuffer);
  std::lock_guard<std::mutex> held(sf->m);
  // A write that continues the held-back run joins it; anything else sends the
  // run to the host file first.
  const bool joins = !sf->held.empty() && f->pos == sf->heldAt + sf->held.size() &&
                     sf->held.size() + nNumberOfBytesToWrite <= kHoldBack;
  if (!joins && !sf->held.empty()) {
    int e = FlushHeld(sf);
    if (e != 0) return Fail(ErrnoToError(e));
  }
  if (nNumberOfBytesToWrite < kHoldBack && sf->writeFd >= 0) {
    if (sf->held.empty()) {
      struct stat st;
      if (StatDescriptor(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
      if (sf->held.capacity() < kHoldBack) sf->held.reserve(kHoldBack);
      sf->heldAt = f->pos;
      sf->size = static_cast<uint64_t>(st.st_size);
    }
    sf->held.insert(sf->held.end(), src, src + nNumberOfBytesToWrite);
    f->pos += nNumberOfBytesToWrite;
    if (f->pos > sf->size) sf->size = f->pos;
    sf->holding.store(true, std::memory_order_release);
    sf->writes.fetch_add(1, std::memory_order_release);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    return TRUE;
  }
  size_t done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::pwrite(f->fd, src + done, nNumberOfBytesToWrite - done, static_cast<off_t>(f->pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      sf->writes.fetch_add(1, std::memory_order_release);
      f->pos += done;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
      return Fail(ErrnoToError(errno));
    }
    done += static_cast<size_t>(n);
  }
  sf->writes.fetch_add(1, std::memory_order_release);
  f->pos += done;
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return TRUE;
}

// The file's size as the device sees it (held-back writes included); posMutex held.
static bool SizeOf(FileObject *f, uint64_t *size) {
  SharedFile *sf = f->shared.get();
  if (sf->holding.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(sf->m);
    if (sf->holding.load(std::memory_order_relaxed)) {
      *size = sf->size;
      return true;
    }
  }
  const uint64_t writes = sf->writes.load(std::memory_order_acquire);
  const int64_t now = SteadyNs();
  if (f->hostSizeNs != 0 && f->hostSizeWrites == writes && now - f->hostSizeNs < kSizeReuseNs) {
    *size = f->hostSize;
    return true;
  }
  struct stat st;
  if (StatDescriptor(f->fd, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  f->hostSize = *size;
  f->hostSizeNs = now;
  f->hostSizeWrites = writes;
  return true;
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : static_cast<int64_t>(lDistanceToMove);
  std::lock_guard<std::mutex> lock(f->posMutex);
  int64_t base;
  switch (dwMoveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<int64_t>(f->pos); break;
    case FILE_END: {
      uint64_t size = 0;
      if (!SizeOf(f.get(), &size)) {
        SetLastError(ErrnoToError(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = static_cast<int64_t>(size);
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFELL) {
    // The position would not fit the 32-bit result.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  f->pos = static_cast<uint64_t>(target);
  DWORD low = static_cast<DWORD>(f->pos & 0xFFFFFFFFu);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(f->pos >> 32);
  // A position whose low part looks like the failure value is told apart by the last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return INVALID_FILE_SIZE;
  uint64_t size = 0;
  std::lock_guard<std::mutex> lock(f->posMutex);
  if (!SizeOf(f.get(), &size)) {
    SetLastError(ErrnoToError(errno));
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> lock(f->posMutex);
  int e = FlushIfHolding(f->shared.get());
  if (e != 0) return Fail(ErrnoToError(e));
  int rc = ::ftruncate(f->fd, static_cast<off_t>(f->pos));
  int te = errno;
  f->shared->writes.fetch_add(1, std::memory_order_release);  // after the change: later looks see it
  if (rc != 0) return Fail(ErrnoToError(te));
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // The held-back writes go to the host file, and the host commits them to its storage.
  int e = FlushIfHolding(f->shared.get());
  if (e != 0) return Fail(ErrnoToError(e));
  if (::fdatasync(f->fd) != 0 && errno != EINVAL) return Fail(ErrnoToError(errno));
  return TRUE;
}
