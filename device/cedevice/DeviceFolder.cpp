// DeviceFolder.cpp - the device folder made from the image without following
// what the device left in it.  Every step below the device folder goes through
// a descriptor of the folder that holds the entry (openat and friends with
// O_NOFOLLOW), so a link can neither lead a write out nor send the copy
// elsewhere.
#include "DeviceFolder.h"

#include <cesim/registry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <strings.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace cedevice {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd &operator=(Fd &&o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string Errno(int e) { return std::strerror(e); }

class Preparer {
 public:
  explicit Preparer(PrepareResult *r) : r_(r) {}

  bool Fail(const std::string &what) {
    r_->error = what;
    return false;
  }
  // A line for the user about what was done to the device folder.
  void Note(const std::string &what) { r_->notes += "cedevice: " + what + "\n"; }
  // One more file of the device folder written from the image.
  void CountWritten() { ++r_->filesWritten; }

  // Removes the entry `name` of `dir` and, for a folder, everything below it;
  // links are removed, never followed.
  bool RemoveTree(int dir, const std::string &name, const fs::path &shown) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? true : Fail("cannot look at " + shown.string() + ": " + Errno(errno));
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(dir, name.c_str(), 0) != 0) return Fail("cannot remove " + shown.string() + ": " + Errno(errno));
      return true;
    }
    Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.ok()) return Fail("cannot open " + shown.string() + ": " + Errno(errno));
    std::vector<std::string> names;
    if (!List(sub.get(), &names)) return Fail("cannot list " + shown.string() + ": " + Errno(errno));
    for (const std::string &n : names)
      if (!RemoveTree(sub.get(), n, shown / n)) return false;
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
      return Fail("cannot remove " + shown.string() + ": " + Errno(errno));
    return true;
  }

  // The folder `name` of `dir`, made when missing; a link there is replaced
  // by a folder (replaceLink false: refused).
  Fd Folder(int dir, const std::string &name, const fs::path &shown, bool replaceLink) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
        Fail("cannot create " + shown.string() + ": " + Errno(errno));
        return Fd();
      }
      int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) return Fd(fd);
      int e = errno;
      struct stat st;
      bool link = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (!link) {
        Fail(shown.string() + (e == ENOTDIR ? " is not a folder (the image has a folder there)"
                                            : ": cannot open: " + Errno(e)));
        return Fd();
      }
      if (!replaceLink) {
        Fail(shown.string() + " is a symbolic link; the device folder must be a folder of its own");
        return Fd();
      }
      if (::unlinkat(dir, name.c_str(), 0) != 0) {
        Fail("cannot remove the link " + shown.string() + ": " + Errno(errno));
        return Fd();
      }
      Note("replaced the symbolic link " + shown.string() + " by the image's folder");
    }
    Fail("cannot create " + shown.string());
    return Fd();
  }

  // Writes `from` (a host file of the image) as the entry `name` of `dir`: to
  // a fresh name beside it first, then renamed over it.  With
  // `onlyWhenMissing` an existing regular file is kept, else it is kept only
  // when its content equals the image's; a link is always replaced.
  bool CopyImageFile(const fs::path &from, int dir, const std::string &name, const fs::path &shown, bool onlyWhenMissing) {
    struct stat st;
    bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return Fail("cannot look at " + shown.string() + ": " + Errno(errno));
    if (exists && S_ISDIR(st.st_mode)) return Fail(shown.string() + " is a folder (the image has a file there)");
    bool link = exists && S_ISLNK(st.st_mode);
    if (exists && !link && !S_ISREG(st.st_mode))
      return Fail(shown.string() + " is neither a file nor a folder (the image has a file there)");

    // A file the device keeps is not read from the image at all.
    if (exists && !link && onlyWhenMissing) return true;

    std::vector<char> bytes;
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok() || !ReadAll(in.get(), &bytes)) return Fail("cannot read the image's " + from.string());
    struct stat src;
    mode_t mode = ::fstat(in.get(), &src) == 0 ? (src.st_mode & 0755) | 0600 : 0644;

    if (exists && !link && SameContent(dir, name, bytes)) return true;
    if (!WriteBytes(dir, name, shown, bytes, mode)) return false;
    if (link) Note("replaced the symbolic link " + shown.string() + " by the image's file");
    CountWritten();
    return true;
  }

  // Writes `bytes` as the entry `name` of `dir`: to a fresh name beside it
  // first, then renamed over it (a link there is replaced, not followed).
  bool WriteBytes(int dir, const std::string &name, const fs::path &shown, const std::vector<char> &bytes,
                  mode_t mode) {
    std::string temp;
    Fd out;
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && !out.ok(); ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
      temp = ".cedevice-" + std::string(suffix);
      out = Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!out.ok() && errno != EEXIST) return Fail("cannot write in " + shown.parent_path().string() + ": " + Errno(errno));
    }
    if (!out.ok()) return Fail("cannot write in " + shown.parent_path().string());
    bool written = WriteAll(out.get(), bytes);
    int e = errno;
    if (!written || ::fchmod(out.get(), mode) != 0 || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
      if (written) e = errno;
      ::unlinkat(dir, temp.c_str(), 0);
      return Fail("cannot write " + shown.string() + ": " + Errno(e));
    }
    return true;
  }

  // Reads the regular file `name` of `dir` (never through a link), at most
  // `limit` bytes.  False when it is missing (*missing set), not a regular
  // file, too large or unreadable (*why says which).
  static bool ReadEntry(int dir, const std::string &name, size_t limit, std::vector<char> *bytes, bool *missing,
                        std::string *why) {
    *missing = false;
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
      *missing = errno == ENOENT;
      *why = Errno(errno);
      return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = "not a regular file";
      return false;
    }
    if (size_t(st.st_size) > limit) {
      *why = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    if (!ReadAll(fd.get(), bytes)) {
      *why = Errno(errno);
      return false;
    }
    return true;
  }

  static bool ReadHostFile(const fs::path &path, std::vector<char> *bytes) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return in.ok() && ReadAll(in.get(), bytes);
  }

  // Copies the image folder `from` into the folder `dir`.  Program files
  // (below "\Windows") are brought up to date; other files only when missing.
  // The device's names are not case sensitive: an entry of `dir` whose name
  // equals an image entry's but for case ("windows" beside "Windows") is one
  // the device may reach by that name, so it is brought up to date as well.
  bool CopyTree(const fs::path &from, int dir, const fs::path &shown, bool programs, bool top) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return Fail("cannot list the image's " + from.string() + ": " + ec.message());
    std::vector<std::string> here;
    if (!List(dir, &here)) return Fail("cannot list " + shown.string() + ": " + Errno(errno));
    for (const fs::directory_entry &e : entries) {
      const std::string name = e.path().filename().string();
      std::vector<std::string> spellings{name};
      const std::u16string folded = Folded(name);
      for (const std::string &h : here)
        if (h != name && !folded.empty() && Folded(h) == folded) {
          spellings.push_back(h);
          Note((shown / h).string() + " differs from the image's " + (shown / name).string() +
               " only in case; the device reaches it by that name, so it is brought up to date too");
        }
      for (const std::string &spelling : spellings) {
        if (e.is_directory(ec)) {
          Fd sub = Folder(dir, spelling, shown / spelling, true);
          if (!sub.ok()) return false;
          bool windows = programs || (top && strcasecmp(name.c_str(), "Windows") == 0);
          if (!CopyTree(e.path(), sub.get(), shown / spelling, windows, false)) return false;
        } else if (!CopyImageFile(e.path(), dir, spelling, shown / spelling, !programs)) {
          return false;
        }
      }
    }
    return true;
  }

  // A host name as the device compares it (UTF-8 decoded, ASCII and Latin-1
  // letters folded to lower case); "" for a name that is not UTF-8, which no
  // device path reaches.
  static std::u16string Folded(const std::string &name) {
    std::u16string out;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(name.data());
    for (size_t i = 0; i < name.size();) {
      unsigned c = b[i];
      size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
      if (len == 0 || i + len > name.size()) return u"";
      uint32_t cp = len == 1 ? c : c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return u"";
        cp = (cp << 6) | (b[i + k] & 0x3F);
      }
      if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return u"";
      if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 32;
      if (cp >= 0x10000) {
        out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out.push_back(char16_t(cp));
      }
      i += len;
    }
    return out;
  }

 private:
  static bool List(int dir, std::vector<std::string> *names) {
    int fd = ::dup(dir);
    if (fd < 0) return false;
    DIR *d = ::fdopendir(fd);
    if (d == nullptr) {
      ::close(fd);
      return false;
    }
    while (dirent *e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    }
    ::closedir(d);
    return true;
  }
  static bool ReadAll(int fd, std::vector<char> *bytes) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      bytes->insert(bytes->end(), buf, buf + n);
    }
  }
  static bool WriteAll(int fd, const std::vector<char> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  static bool SameContent(int dir, const std::string &name, const std::vector<char> &bytes) {
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<char> have;
    return fd.ok() && ReadAll(fd.get(), &have) && have == bytes;
  }

  PrepareResult *r_;
};

// The image's registry as it was last offered to the device folder, kept
// beside the device's registry so that what the device removed since is not
// offered again.
constexpr const char *kSeenRegistry = ".image-registry.reg";
constexpr const char *kLockFile = ".cedevice.lock";

// Brings a kept device's registry up to date with the image's: the image's
// keys and values that are new since the device last saw the image are added
// where the device lacks them; nothing the device holds is changed.  A
// registry that cannot be read is left as it is (the boot then names its
// line).
bool UpdateRegistry(Preparer &p, const fs::path &image, int top, const fs::path &device) {
  const fs::path shown = device / "registry.reg";
  std::vector<char> imageBytes;
  if (!Preparer::ReadHostFile(image / "registry.reg", &imageBytes))
    return p.Fail("cannot read the image's " + (image / "registry.reg").string());
  std::vector<char> kept, seen;
  bool missing = false, seenMissing = false;
  std::string why;
  const size_t limit = cesim::host::kRegistryFileMaxBytes;
  if (!Preparer::ReadEntry(top, "registry.reg", limit, &kept, &missing, &why)) {
    if (!missing) return p.Fail("cannot read " + shown.string() + ": " + why);
    if (!p.WriteBytes(top, "registry.reg", shown, imageBytes, 0644)) return false;
    p.CountWritten();
  } else {
    bool haveSeen = Preparer::ReadEntry(top, kSeenRegistry, limit, &seen, &seenMissing, &why);
    cesim::host::RegistryFileBytes keptFile{std::string(kept.begin(), kept.end()), shown.string()};
    cesim::host::RegistryFileBytes imageFile{std::string(imageBytes.begin(), imageBytes.end()),
                                             (image / "registry.reg").string()};
    cesim::host::RegistryFileBytes seenFile{std::string(seen.begin(), seen.end()),
                                            (device / kSeenRegistry).string()};
    std::string merged, error;
    std::vector<std::string> added;
    if (!cesim::host::MergeRegistryFiles(keptFile, imageFile, haveSeen ? &seenFile : nullptr, &merged, &added,
                                         &error)) {
      p.Note("the image's registry was not merged into " + shown.string() + ": " + error);
      return true;  // the device's file stays as it is, and so does what it has seen
    }
    if (!added.empty() && merged.size() > limit) {
      // Never a file that the next boot would refuse.
      p.Note("the image's registry was not merged into " + shown.string() + ": the result would have " +
             std::to_string(merged.size()) + " bytes, more than the " + std::to_string(limit) + " the boot reads");
      return true;
    }
    if (!added.empty()) {
      if (!p.WriteBytes(top, "registry.reg", shown, std::vector<char>(merged.begin(), merged.end()), 0644))
        return false;
      const size_t shownAtMost = 10;
      for (size_t i = 0; i < added.size() && i < shownAtMost; ++i)
        p.Note("added from the image's registry: " + added[i]);
      if (added.size() > shownAtMost)
        p.Note("... and " + std::to_string(added.size() - shownAtMost) + " more");
    }
    if (haveSeen && seen == imageBytes) return true;
  }
  return p.WriteBytes(top, kSeenRegistry, device / kSeenRegistry, imageBytes, 0644);
}

}  // namespace

PrepareResult PrepareDeviceFolder(const fs::path &image, const fs::path &device, bool fresh) {
  PrepareResult r;
  Preparer p(&r);
  std::error_code ec;
  if (!fs::is_directory(image / "root", ec)) {
    r.error = "no device image at " + image.string() + " (build the project first)";
    return r;
  }
  // The device folder: made when missing (with its parents), refused when it
  // is a link.  From here on everything goes through its descriptor.
  struct stat st;
  if (::lstat(device.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    r.error = device.string() + " is a symbolic link; give the device folder itself";
    return r;
  }
  fs::create_directories(device, ec);
  Fd top(::open(device.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.ok()) {
    r.error = "cannot open the device folder " + device.string() + ": " + Errno(errno);
    return r;
  }
  if (fresh && !(p.RemoveTree(top.get(), "root", device / "root") &&
                 p.RemoveTree(top.get(), "registry.reg", device / "registry.reg") &&
                 p.RemoveTree(top.get(), kSeenRegistry, device / kSeenRegistry)))
    return r;
  Fd root = p.Folder(top.get(), "root", device / "root", false);
  if (!root.ok() || !p.CopyTree(image / "root", root.get(), device / "root", false, true)) return r;
  if (::fstatat(top.get(), "registry.reg", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    r.error = (device / "registry.reg").string() + " is a symbolic link; the registry must be a file of the device folder";
    return r;
  }
  if (!UpdateRegistry(p, image, top.get(), device)) return r;
  r.ok = true;
  return r;
}

int LockDeviceFolder(const fs::path &device, const std::function<void()> &waiting, std::string *error) {
  struct stat st;
  if (::lstat(device.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    *error = device.string() + " is a symbolic link; give the device folder itself";
    return -1;
  }
  std::error_code ec;
  fs::create_directories(device, ec);
  Fd top(::open(device.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.ok()) {
    *error = "cannot open the device folder " + device.string() + ": " + Errno(errno);
    return -1;
  }
  const fs::path shown = device / kLockFile;
  Fd lock(::openat(top.get(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!lock.ok()) {
    *error = "cannot open the lock file " + shown.string() + ": " + Errno(errno);
    return -1;
  }
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = shown.string() + " is not a file; remove it";
    return -1;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + shown.string() + ": " + Errno(errno);
      return -1;
    }
    waiting();
    int rc;
    while ((rc = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      *error = "cannot lock " + shown.string() + ": " + Errno(errno);
      return -1;
    }
  }
  return lock.Release();
}

}  // namespace cedevice
