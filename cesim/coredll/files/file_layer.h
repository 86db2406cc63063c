// The file layer's own declarations, shared by its parts:
//   resolve.cpp    a file function's path made a spelt path; the device's
//                  errors, times and attributes from what the host says
//   openfiles.cpp  the open-file table, share modes, CreateFileW, the
//                  handles a process owns
//   readwrite.cpp  ReadFile/WriteFile with the read-ahead window and the
//                  held-back writes, sizes, positions, truncation, flushing
//   readers.cpp    whole-file reading for the loader and resources
//   copy.cpp       CopyFileW
//   entries.cpp    DeleteFileW, CreateDirectoryW, RemoveDirectoryW,
//                  GetFileAttributesW
//   listing.cpp    FindFirstFileW/FindNextFileW/FindClose
//   notify.cpp     folder change notifications
//   hostfiles.cpp  host files for the tools (run folders, copies with holes)
//
// Lock order.  The file layer's mutexes, outermost first:
//   1. FileObject::posMutex   (one handle's position and read-ahead window)
//   2. SharedFile::m          (one file's held-back writes)
// A handle's posMutex may be held when its file's SharedFile::m is taken
// (WriteFile, SizeOf, SetEndOfFile), never the other way round, and no call
// holds two handles' posMutex or two files' SharedFile::m.
// g_openMutex (the open-file table and every SharedFile::handles) is never
// held together with either of them: CreateFileW and ~FileObject take it
// before or after a SharedFile::m, never around it, and nothing that could
// flush or touch a position runs under it.  The fault injection's mutex,
// OwnedHandles' mutex and a change notification's mutex (notify.cpp) are
// leaves, taken alone.  None of them is held across a call into the kernel's
// handle table (RegisterHandle, RefHandle, ReleaseHandle).
#pragma once

#include "internal/core.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/owned_handles.h"

namespace cesim {
namespace files {

// ---- open files -----------------------------------------------------------------

// A host file's identity: every handle of the same file shares one SharedFile.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};
struct FileIdHash {
  size_t operator()(const FileId &id) const { return std::hash<uint64_t>()(uint64_t(id.ino) * 31 + uint64_t(id.dev)); }
};

struct FileObject;

// FileObject::Kind(): one address for the whole layer, compared by pointer.
extern const char kFileKind[];

// Writes are held back per file, not per handle, so that every handle of the
// file reads what any handle wrote: a run of adjacent writes collects here (up
// to kHoldBack bytes) and goes to the host file in one pwrite when it is full,
// when the file is read, sized from the host, truncated or flushed, when a
// handle that writes is closed, and at shutdown or exit.
constexpr size_t kHoldBack = 64 * 1024;

struct SharedFile {
  FileId id{};
  std::vector<FileObject *> handles;  // g_openMutex
  std::mutex m;                       // the fields below
  int writeFd = -1;                   // a descriptor that may write the held-back bytes
  std::vector<char> held;
  uint64_t heldAt = 0;                // file offset of held[0]
  uint64_t size = 0;                  // the file's size as the device sees it, while bytes are held
  std::atomic<bool> holding{false};
  std::atomic<uint64_t> writes{0};    // counts the device's writes, for the read-ahead of every handle
  ~SharedFile();
};

// The open files of the device by identity (g_openMutex).
extern std::mutex g_openMutex;
extern std::unordered_map<FileId, std::shared_ptr<SharedFile>, FileIdHash> g_openFiles;
// File and find handles, closed when their process ends.
extern OwnedHandles g_owned;

struct FileObject : KernelObject {
  int fd = -1;
  std::shared_ptr<SharedFile> shared;
  DWORD access = 0;
  DWORD share = 0;
  std::mutex posMutex;
  uint64_t pos = 0;
  HANDLE self = nullptr;
  std::unique_ptr<char[]> ahead;  // posMutex
  size_t aheadCap = 0;            // bytes allocated at `ahead`
  uint64_t aheadAt = 0;
  size_t aheadLen = 0;            // bytes the window holds
  size_t aheadSize = 0;           // bytes its fill asked for
  uint64_t aheadWrites = 0;       // shared->writes when the window was filled
  // The size last taken from the host (posMutex): used again for up to
  // kSizeReuseNs while the device has not written the file meanwhile.
  uint64_t hostSize = 0;
  int64_t hostSizeNs = 0;
  uint64_t hostSizeWrites = 0;

  ~FileObject() override;
  const char *Kind() const override { return kFileKind; }
};

// Whether a file of that identity is open on the device.
bool IsOpen(const FileId &id);
// The open file's SharedFile, or null.
std::shared_ptr<SharedFile> FindOpen(const FileId &id);
// Registers a file or find object in the handle table, owned by the calling
// process; *self gets the handle.  Null when the table is full.
HANDLE Track(KernelObject *obj, HANDLE *self);

// ---- held-back writes (readwrite.cpp) ---------------------------------------------

// Writes the held-back bytes (sf->m held).  0 or an errno value.
int FlushHeld(SharedFile *sf);
// Takes sf->m and writes the held-back bytes if there are any.  0 or an errno value.
int FlushIfHolding(SharedFile *sf);
// Keeps a closed handle's read-ahead window (of `cap` bytes) for the next
// handle that needs one.
void GiveBackWindow(std::unique_ptr<char[]> window, size_t cap);
// A steady clock's nanoseconds, for the reuse of a size taken from the host.
int64_t SteadyNs();

// ---- paths and errors (resolve.cpp) -----------------------------------------------

inline bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }
bool HasWildcard(const std::u16string &s);
bool HasWildcard(const WCHAR *s);
// The last component of a device path (after the last backslash or slash).
const WCHAR *LastComponent(const WCHAR *p);
// HasWildcard(LastComponent(p)) in one pass.
bool LastComponentHasWildcard(const WCHAR *p);
// The folder part and the last component of a spelt path.
std::string ParentOf(const std::string &rel);
std::string LeafOf(const std::string &rel);
// Resolves a path given to a file function: relative paths start at the root.
bool Resolve(const WCHAR *devicePath, DevicePath *out, DWORD *err);
// A remembered spelling that the host made stale (it renamed or removed an
// entry): spell the path again.  True when that gave another spelling.
bool Respell(const WCHAR *devicePath, DevicePath *dp);
// ERROR_FILE_NOT_FOUND when the folder of a missing path exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingErrorOf(const DevicePath &dp);
// The device's error for an open that failed with errno `e`.
DWORD OpenError(int e, const DevicePath &dp);
// The folder of a spelt path, opened for *at calls; -1 with errno.
int OpenParent(const DevicePath &dp);

}  // namespace files
}  // namespace cesim
