// The registry file on the host: read only when it is a regular file of at
// most the size limit (no link, device or pipe), and replaced whole through a
// new temporary file renamed over it, so that a save never writes through
// what has the name.
#include "registry/registry_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace fs = std::filesystem;

namespace cesim::registry {

namespace {

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Reads the registry file.  *exists is false (and the result true) when there
// is none.  Only a regular file of at most the size limit is read: no link
// (the file is the device's, beside its root), no device or pipe.
bool ReadRegistryFile(const fs::path &file, std::string *bytes, bool *exists, std::string *error) {
  *exists = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return true;
    if (err == ELOOP) {
      *error = "the registry file " + file.string() +
               " is a symbolic link; a device's registry file must be a regular file of its own";
      return false;
    }
    *error = "cannot read the registry file " + file.string() + ": " + std::strerror(err);
    return false;
  }
  *exists = true;
  struct stat st;
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    *error = "cannot read the registry file " + file.string() + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = "the registry file " + file.string() + " is " + FileKind(st.st_mode) +
             "; a device's registry file must be a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > registry::kMaxRegFileBytes) {
    *error = "the registry file " + file.string() + " has " + std::to_string(st.st_size) + " bytes; at most " +
             std::to_string(registry::kMaxRegFileBytes) + " (64 MiB) are read";
  } else {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read the registry file " + file.string() + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      if (bytes->size() + static_cast<size_t>(n) > registry::kMaxRegFileBytes) {  // it grew while read
        *error = "the registry file " + file.string() + " has more than " +
                 std::to_string(registry::kMaxRegFileBytes) + " bytes (64 MiB), the most that is read";
        ok = false;
        break;
      }
      bytes->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

// Writes `text` as `file`: into a new temporary file of a unique name in the
// same folder, created so that it cannot be (or follow) anything that was
// there before, then renamed over `file`.  The rename replaces whatever has
// the name, a link included, and never writes through it.
bool ReplaceFile(const fs::path &file, const std::string &text, std::string *error) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(rng()));
    tmp = folder / ("." + file.filename().string() + suffix + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = "cannot write the registry file " + file.string() + ": cannot create a temporary file in " +
             folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // keep the permissions of the file that is replaced
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  int writeErr = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    writeErr = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    *error = "cannot write the registry file " + file.string() + ": " + std::strerror(writeErr);
    return false;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    *error = "cannot replace the registry file " + file.string() + ": " + std::strerror(err);
    return false;
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace cesim::registry
