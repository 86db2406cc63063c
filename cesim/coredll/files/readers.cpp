// Whole device files read by the parts of coredll that do not open them with
// CreateFileW (the loader, version resources, icons, program files): opened
// beneath the volume, regular files only, with what the device wrote and the
// file layer still holds written out first.  Declared in files_internal.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

namespace cesim {

int OpenDeviceFileForReading(const WCHAR *devicePath, DevicePath *dpOut, struct stat *stOut, DWORD *err) {
  DevicePath dp;
  if (!Resolve(devicePath, &dp, err)) return -1;
  int fd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_NONBLOCK);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && Respell(devicePath, &dp))
    fd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    *err = e == EISDIR ? ERROR_ACCESS_DENIED : OpenError(e, dp);
    return -1;
  }
  struct stat st;
  if (StatDescriptor(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = ERROR_ACCESS_DENIED;
    return -1;
  }
  // What the device wrote and the file layer still holds goes to the file
  // before the caller reads it with the host's calls.
  {
    std::shared_ptr<SharedFile> sf = FindOpen(FileId{st.st_dev, st.st_ino});
    if (sf && FlushIfHolding(sf.get()) == 0) StatDescriptor(fd, &st);
  }
  // A regular file that the device's read must not wait on: the descriptor
  // blocks again (a lock on the file cannot make a regular read wait anyway).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (dpOut) *dpOut = dp;
  if (stOut) *stOut = st;
  return fd;
}

bool ReadWholeFile(int fd, size_t limit, std::vector<unsigned char> *bytes, DWORD *err) {
  bytes->clear();
  struct stat st;
  if (StatDescriptor(fd, &st) != 0) {
    *err = ErrnoToError(errno);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    *err = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) {
      // The file may have grown since the fstat: read on, within the limit.
      if (bytes->size() >= limit) break;
      bytes->resize(std::min(limit, bytes->size() + 65536));
    }
    ssize_t n = ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = ErrnoToError(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return true;
}

}  // namespace cesim
