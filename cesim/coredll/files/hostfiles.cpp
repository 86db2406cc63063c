// Host files for the tools that look at them through a device (cesim/files.h):
// their run folders and bounded copies that keep holes.
#include "internal/core.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cesim/files.h"

namespace fs = std::filesystem;

namespace cesim::host {
namespace {

// An empty TMPDIR counts as unset, so both cases fall back to /tmp.
fs::path TempBase() {
  const char *tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
}

// Removes the folders "<prefix>-<pid>-*" of the temporary folder that belong
// to this user and whose process is gone.
void RemoveStaleRunFolders(const fs::path &base, const std::string &prefix) {
  DIR *d = ::opendir(base.c_str());
  if (!d) return;
  // Names are gathered first and removed after closedir, so the folder does not change while
  // readdir walks it.
  std::vector<std::string> stale;
  const std::string head = prefix + "-";
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, head.size(), head) != 0) continue;
    char *end = nullptr;
    long pid = std::strtol(name.c_str() + head.size(), &end, 10);
    // The digits after the head must be a positive number followed by '-': with prefix "run",
    // "run-123-ab" gives pid 123, while "run-123" is skipped. This process's own folders are
    // skipped too.
    if (pid <= 0 || end == nullptr || *end != '-' || pid == ::getpid()) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    // Signal 0 only probes. Only ESRCH proves the process gone; EPERM means that it exists under
    // another user, so its folder stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(name);
  }
  ::closedir(d);
  for (const std::string &name : stale) {
    std::error_code ec;
    fs::remove_all(base / name, ec);  // remove_all removes links, never follows them
  }
}

}  // namespace

// Returns an empty path on failure. The pid in the name is what RemoveStaleRunFolders reads in a
// later run to tell whether the owner still lives.
fs::path MakeRunFolder(const std::string &prefix, std::string *error) {
  const fs::path base = TempBase();
  RemoveStaleRunFolders(base, prefix);
  std::string templ = (base / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    if (error) *error = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
    return {};
  }
  return fs::path(buf.data());
}

// `limit` counts the bytes of data copied, not the file's length, so a large file that is mostly
// hole can pass a small limit. `to` must not exist yet.
bool CopyHostFileSparse(const fs::path &from, const fs::path &to, uint64_t limit, std::string *error) {
  std::string dummy;
  if (!error) error = &dummy;
  // O_NONBLOCK keeps the open from hanging on a FIFO before the S_ISREG test can reject it.
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    *error = from.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (StatDescriptor(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    *error = from.string() + ": not a regular file";
    return false;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    *error = to.string() + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  uint64_t data = 0;
  std::vector<char> buf(1 << 16);
  off_t at = 0;
  const off_t size = st.st_size;
  while (ok && at < size) {
    // The data segments only; a hole stays a hole.
    off_t start = ::lseek(in, at, SEEK_DATA);
    if (start < 0) break;  // nothing but a hole to the end
    off_t stop = ::lseek(in, start, SEEK_HOLE);
    // The size taken at the start bounds the copy, so bytes appended meanwhile are ignored.
    if (stop < 0 || stop > size) stop = size;
    for (off_t p = start; ok && p < stop;) {
      size_t want = static_cast<size_t>(std::min<off_t>(stop - p, static_cast<off_t>(buf.size())));
      // Tested before each block is read: with a limit of 100000 and 150000 bytes of data, the
      // first 65536 pass and the second block (131072 in total) fails.
      if (data + want > limit) {
        *error = from.string() + ": more than " + std::to_string(limit) + " bytes of data; not copied";
        ok = false;
        break;
      }
      ssize_t n = ::pread(in, buf.data(), want, p);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) {
          *error = from.string() + ": " + std::strerror(errno);
          ok = false;
        }
        stop = p;  // the file became shorter
        break;
      }
      // pwrite may take fewer bytes than asked, so the rest is written at the matching offset.
      for (ssize_t done = 0; ok && done < n;) {
        ssize_t w = ::pwrite(out, buf.data() + done, static_cast<size_t>(n - done), p + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          *error = to.string() + ": " + std::strerror(errno);
          ok = false;
        } else {
          done += w;
        }
      }
      p += n;
      data += static_cast<uint64_t>(n);
    }
    at = stop;
  }
  // Writes end at the last data segment, so this sets the length: 4096 bytes of data in a 1 MiB
  // file leave a trailing hole up to 1048576.
  if (ok && ::ftruncate(out, size) != 0) {
    *error = to.string() + ": " + std::strerror(errno);
    ok = false;
  }
  ::close(in);
  // close can report a late write error; an earlier message is kept.
  if (::close(out) != 0 && ok) {
    *error = to.string() + ": " + std::strerror(errno);
    ok = false;
  }
  // O_EXCL guarantees that this call created `to`, so no older file is lost here.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace cesim::host
