// Device paths: the device's name space on the host, and how every use of a
// path is kept inside it.
//
// The name space is made of volumes: volume 0 is the device folder ("\"), and
// a host may map further host folders into it read-only as top-level folders
// ("\gifcheck" -> a folder of the host, see cesim/files.h).  Each volume holds
// a descriptor of its folder, opened at boot (or when mapped).
//
// A device path is resolved in two steps:
//  1. its spelling: the device's names are not case sensitive, so each
//     existing component is matched to the host's entry (an exact match wins,
//     else the first in byte order among the names that decode exactly to
//     text equal but for case), looked up as in step 2: the exact name by an
//     open of the entry itself (without following it; an entry of the
//     volume's own folder by an fstatat of it there, which walks nothing),
//     the others by a listing of the folder.
//     Spellings of paths that exist are remembered.
//  2. its use: every open, stat, create, delete or listing opens the spelt
//     path relative to the volume's descriptor with openat2(RESOLVE_BENEATH),
//     so the host's kernel refuses ".." and symbolic links that leave the
//     volume's folder, whatever the host changed since the spelling was
//     remembered (a folder replaced by a link that leads out included).  A
//     link that the kernel refuses because it is absolute is followed here
//     and allowed when its target names a place below the volume's folder;
//     that walk, too, looks at each entry through its folder opened without
//     links from the volume's descriptor, never by a host path.  A stat of
//     an entry of the volume's own folder (a path of one component) is an
//     fstatat of the name in the volume's descriptor without following it:
//     nothing is walked; a link found so is followed by the open.
// Kernels without openat2 (before Linux 5.6) get the same checks by a walk of
// the path's links before each open, which a host racing the device can
// defeat; Debian 12's kernel has openat2.
#include "kernel/kernel_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "cesim/files.h"

namespace fs = std::filesystem;

namespace cesim {
namespace {

constexpr int kMaxVolumes = 64;

struct Volume {
  std::u16string name;      // folded top-level name; empty for the device folder
  std::u16string given;     // the name as given
  fs::path folder;          // as given
  std::string canonical;    // with every link resolved
  int fd = -1;              // O_PATH descriptor of the folder
  bool readOnly = false;
};

struct Paths {
  std::mutex mutex;  // guards changes of the volumes and the cache
  Volume volumes[kMaxVolumes];
  std::atomic<int> count{0};
  std::unordered_map<std::u16string, DevicePath> cache;
  // Counts the changes of the cache and the volumes other than additions
  // (written with the mutex held).
  std::atomic<uint64_t> generation{0};
};

// Forgets every remembered spelling (the mutex held).
void ClearCacheLocked(Paths &p) {
  p.cache.clear();
  p.generation.fetch_add(1, std::memory_order_release);
}

// The last path this thread had from the memory of resolutions (or put
// there), as given: file functions name one path several times in a row (an
// attribute query, then an open, then another open), and this answers those
// without folding the path and looking it up again.  It holds while the
// memory has not been cleared since.
struct LastResolved {
  std::u16string path;
  DevicePath dp;
  uint64_t generation = 0;
  bool valid = false;
};
thread_local LastResolved t_lastResolved;

void RememberLast(const WCHAR *devicePath, const DevicePath &dp, uint64_t generation) {
  LastResolved &last = t_lastResolved;
  last.path.assign(devicePath);
  last.dp = dp;
  last.dp.cached = true;
  last.generation = generation;
  last.valid = true;
}

Paths &P() {
  static Paths *p = new Paths;
  return *p;
}

std::atomic<int> g_openat2{1};  // 0 once the kernel said it has no openat2

// Opens the folder `parts` (components without links, from the volume's
// folder) one component at a time, refusing a link at every step, so that a
// host that swaps a component for a link meanwhile gets nothing.  -1 on failure.
int OpenFolderWithoutLinks(const Volume &v, const std::vector<std::string> &parts) {
  int fd = ::fcntl(v.fd, F_DUPFD_CLOEXEC, 0);
  for (const std::string &part : parts) {
    if (fd < 0) return -1;
    int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Where `rel` below the volume's folder really leads once every link on the
// way is followed (the last one too when followLast), as a path below the
// folder without links.  False when it leads out of the folder or loops.  The
// walk looks at each entry through the folder that holds it, opened without
// links from the volume's descriptor, never by a host path: an absolute link
// is taken as one into the volume when it names a place below the volume's
// folder, and as one that leads out otherwise.
bool RealPathInside(const Volume &v, const std::string &rel, bool followLast, std::string *real) {
  auto split = [](const std::string &path, std::deque<std::string> *into, bool front) {
    std::deque<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (front) into->insert(into->begin(), parts.begin(), parts.end());
    else into->insert(into->end(), parts.begin(), parts.end());
  };
  std::deque<std::string> rest;
  split(rel, &rest, false);
  std::vector<std::string> cur;  // below the volume's folder, without links
  int links = 0;
  while (!rest.empty()) {
    std::string part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (cur.empty()) return false;  // above the volume's folder
      cur.pop_back();
      continue;
    }
    if (followLast || !rest.empty()) {
      int dir = OpenFolderWithoutLinks(v, cur);
      if (dir < 0) return false;
      struct stat st;
      char target[4096];
      ssize_t n = -1;
      bool link = ::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (link) n = ::readlinkat(dir, part.c_str(), target, sizeof target - 1);
      ::close(dir);
      if (link) {
        if (++links > 40 || n < 0) return false;
        std::string t(target, static_cast<size_t>(n));
        if (!t.empty() && t[0] == '/') {
          // Absolute: below the volume's folder, or out.
          const std::string &root = v.canonical;
          if (root != "/" && (t.compare(0, root.size(), root) != 0 || (t.size() > root.size() && t[root.size()] != '/')))
            return false;
          t = t.substr(root == "/" ? 1 : root.size());
          cur.clear();
        }
        split(t, &rest, true);
        continue;
      }
    }
    cur.push_back(part);
  }
  real->clear();
  for (const std::string &c : cur) {
    if (!real->empty()) real->push_back('/');
    *real += c;
  }
  return true;
}

int RawOpenBeneath(int dirfd, const char *path, int flags, mode_t mode) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

const Volume *VolumeAt(int volume) {
  Paths &p = P();
  if (volume < 0 || volume >= p.count.load(std::memory_order_acquire)) return nullptr;
  return &p.volumes[volume];
}

// Splits a device path into its components; ".." goes up one level and may
// not leave the root.
bool SplitDevicePath(const WCHAR *devicePath, std::vector<std::u16string> *parts, DWORD *err) {
  std::u16string cur;
  for (const WCHAR *q = devicePath;; ++q) {
    if (*q == u'\\' || *q == u'/' || *q == 0) {
      if (cur.size() == 2 && cur[0] == u'.' && cur[1] == u'.') {
        if (parts->empty()) {
          *err = ERROR_ACCESS_DENIED;
          return false;
        }
        parts->pop_back();
      } else if (!cur.empty() && !(cur.size() == 1 && cur[0] == u'.')) {
        parts->push_back(cur);
      }
      cur.clear();
      if (*q == 0) break;
    } else {
      cur.push_back(*q);
    }
  }
  return true;
}

// A host name that reads back as the same bytes after decoding: the only
// names a device path can reach.
bool DecodesExactly(const char *name, std::u16string *text) {
  *text = Utf8ToUtf16(name);
  return Utf16ToUtf8(*text) == name;
}

// The host spelling of `name` in the folder `relDir` of the volume, without
// regard to case; false when there is none.  The folder is opened beneath the
// volume's descriptor like every other use of a path, so a folder swapped for
// a link that leads out is not looked into.
// The exact name is tried first with one open of the entry itself, beneath
// the volume's descriptor and without following it (a link, even one that
// leads nowhere, is an entry like any other); only when that finds nothing is
// the folder opened and read.
// With `st`, the entry's fstat is kept there when it was found by its exact
// name and is not a link (*statted true).
bool SpellEntry(int volume, const std::string &relDir, const std::u16string &name, std::string *spelling,
                struct stat *st = nullptr, bool *statted = nullptr) {
  std::string exact = Utf16ToUtf8(name);
  if (Utf8ToUtf16(exact) == name) {
    // An entry of the volume's own folder is looked at where it is, without
    // following it: nothing else is on the way.
    const Volume *v = relDir.empty() ? VolumeAt(volume) : nullptr;
    struct stat own;
    if (v != nullptr && v->fd >= 0 && ::fstatat(v->fd, exact.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0) {
      if (st) {
        *st = own;
        *statted = !S_ISLNK(own.st_mode);
      }
      *spelling = exact;
      return true;
    }
    std::string entry = relDir;
    if (!entry.empty()) entry.push_back('/');
    entry += exact;
    int fd = v != nullptr ? -1 : OpenOnVolume(volume, entry, O_PATH | O_NOFOLLOW);
    if (fd >= 0) {
      if (st) *statted = StatDescriptor(fd, st) == 0 && !S_ISLNK(st->st_mode);
      ::close(fd);
      *spelling = exact;
      return true;
    }
  }
  int dirFd = OpenOnVolume(volume, relDir, O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) return false;
  DIR *d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return false;
  }
  bool any = false;
  std::u16string text;
  while (struct dirent *de = ::readdir(d)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    if (!DecodesExactly(de->d_name, &text) || !EqualsNoCase(text, name)) continue;
    if (!any || std::strcmp(de->d_name, spelling->c_str()) < 0) *spelling = de->d_name;
    any = true;
  }
  ::closedir(d);
  return any;
}

// What WantSpeltStat asked for and what the spelling kept (the calling thread's).
struct SpeltStat {
  bool want = false;
  bool have = false;
  int volume = 0;
  std::string rel;
  struct stat st;
};
thread_local SpeltStat t_spelt;

}  // namespace

// ---- the internal contract (core.h) ---------------------------------------------

void WantSpeltStat() { t_spelt.want = true; }

bool TakeSpeltStat(const DevicePath &dp, struct stat *st) {
  if (!t_spelt.have || t_spelt.volume != dp.volume || t_spelt.rel != dp.rel) return false;
  t_spelt.have = false;
  *st = t_spelt.st;
  return true;
}

int OpenOnVolume(int volume, const std::string &rel, int flags, mode_t mode) {
  const Volume *v = VolumeAt(volume);
  if (v == nullptr || v->fd < 0) {
    errno = ENOENT;
    return -1;
  }
  // The path as given, until an absolute link makes the walk below rewrite it.
  std::string rewritten;
  const std::string *at = &rel;
  for (int round = 0; round < 8; ++round) {
    const std::string &path = *at;
    const char *p = path.empty() ? "." : path.c_str();
    if (g_openat2.load(std::memory_order_relaxed)) {
      int fd = RawOpenBeneath(v->fd, p, flags | O_CLOEXEC, mode);
      if (fd >= 0) return fd;
      if (errno == ENOSYS) {
        g_openat2.store(0);
      } else if (errno != EXDEV) {
        return -1;
      } else {
        // An absolute link, or a way out: see where the path really leads.
        std::string real;
        if (!RealPathInside(*v, path, !(flags & O_NOFOLLOW), &real) || real == path) {
          errno = EACCES;
          return -1;
        }
        rewritten = std::move(real);
        at = &rewritten;
        continue;
      }
    }
    // Without openat2: check the links first, then open what they lead to.
    std::string real;
    if (!RealPathInside(*v, path, !(flags & O_NOFOLLOW), &real)) {
      errno = EACCES;
      return -1;
    }
    return ::openat(v->fd, real.empty() ? "." : real.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  errno = ELOOP;
  return -1;
}

int StatDescriptor(int fd, struct stat *st) { return static_cast<int>(::syscall(SYS_fstat, fd, st)); }

int StatOnVolume(int volume, const std::string &rel, struct stat *st, bool followLast) {
  // An entry of the volume's own folder is looked at there without following
  // it (nothing else is on the way); a link it is, followed, takes the open.
  if (!rel.empty() && rel.find('/') == std::string::npos) {
    const Volume *v = VolumeAt(volume);
    if (v == nullptr || v->fd < 0) return ENOENT;
    if (::fstatat(v->fd, rel.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!followLast || !S_ISLNK(st->st_mode)) return 0;
  }
  int fd = OpenOnVolume(volume, rel, O_PATH | (followLast ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  int rc = StatDescriptor(fd, st);
  int e = errno;
  ::close(fd);
  return rc == 0 ? 0 : e;
}

bool VolumeReadOnly(int volume) {
  const Volume *v = VolumeAt(volume);
  return v != nullptr && v->readOnly;
}

std::u16string VolumeDeviceName(int volume) {
  const Volume *v = VolumeAt(volume);
  return v ? v->given : std::u16string();
}

fs::path VolumeFolder(int volume) {
  const Volume *v = VolumeAt(volume);
  return v ? fs::path(v->canonical) : fs::path();
}

bool ResolveDevice(const WCHAR *devicePath, DevicePath *out, DWORD *err) {
  DWORD dummy = 0;
  if (!err) err = &dummy;
  const bool wantStat = t_spelt.want;
  t_spelt.want = false;
  t_spelt.have = false;
  Paths &p = P();
  if (!devicePath || p.count.load(std::memory_order_acquire) == 0) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (devicePath[0] != u'\\' && devicePath[0] != u'/') {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  {
    const LastResolved &last = t_lastResolved;
    if (last.valid && last.generation == p.generation.load(std::memory_order_acquire)) {
      const WCHAR *a = last.path.c_str(), *b = devicePath;
      while (*a != 0 && *a == *b) ++a, ++b;
      if (*a == 0 && *b == 0) {
        *out = last.dp;
        return true;
      }
    }
  }
  // The key of the memory: the folded components, each after a backslash.
  // Paths with "." or ".." components are split first.
  thread_local std::u16string key;
  key.clear();
  bool plain = true;
  for (const WCHAR *q = devicePath; *q && plain; ++q) {
    if (*q == u'\\' || *q == u'/') {
      if (key.empty() || key.back() != u'\\') key.push_back(u'\\');
      continue;
    }
    if (*q == u'.' && (key.empty() || key.back() == u'\\') && (q[1] == 0 || q[1] == u'\\' || q[1] == u'/' ||
                                                                (q[1] == u'.' && (q[2] == 0 || q[2] == u'\\' || q[2] == u'/'))))
      plain = false;
    const WCHAR c = *q;
    key.push_back(c < 0x80 ? static_cast<WCHAR>(c >= u'A' && c <= u'Z' ? c + 32 : c) : FoldCase(c));
  }
  if (!key.empty() && key.back() == u'\\') key.pop_back();
  std::vector<std::u16string> parts;
  if (!plain) {
    if (!SplitDevicePath(devicePath, &parts, err)) return false;
    key.clear();
    for (const std::u16string &part : parts) {
      key.push_back(u'\\');
      key += FoldCase(part);
    }
  }
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    auto hit = p.cache.find(key);
    if (hit != p.cache.end()) {
      *out = hit->second;
      out->cached = true;
      const uint64_t generation = p.generation.load(std::memory_order_relaxed);
      lock.unlock();
      RememberLast(devicePath, *out, generation);
      return true;
    }
  }
  if (plain && !SplitDevicePath(devicePath, &parts, err)) return false;

  // A top-level name of a mapped folder leads to that volume.
  int volume = 0;
  size_t first = 0;
  if (!parts.empty()) {
    int n = p.count.load(std::memory_order_acquire);
    std::u16string top = FoldCase(parts[0]);
    for (int i = 1; i < n; ++i)
      if (p.volumes[i].name == top) {
        volume = i;
        first = 1;
        break;
      }
  }
  const Volume &v = p.volumes[volume];
  DevicePath r;
  r.volume = volume;
  r.readOnly = v.readOnly;
  bool statted = false;
  for (size_t i = first; i < parts.size(); ++i) {
    std::string spelling;
    const bool last = wantStat && i + 1 == parts.size();
    if (!r.exists || !SpellEntry(volume, r.rel, parts[i], &spelling, last ? &t_spelt.st : nullptr, &statted)) {
      r.exists = false;
      spelling = Utf16ToUtf8(parts[i]);
    }
    if (!r.rel.empty()) r.rel.push_back('/');
    r.rel += spelling;
  }
  if (statted && r.exists) {
    t_spelt.have = true;
    t_spelt.volume = volume;
    t_spelt.rel = r.rel;
  }
  if (r.exists) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      if (p.cache.size() > 65536) ClearCacheLocked(p);
      p.cache.emplace(key, r);
      generation = p.generation.load(std::memory_order_relaxed);
    }
    RememberLast(devicePath, r, generation);
  }
  *out = r;
  return true;
}

void ForgetResolvedPaths() {
  Paths &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  ClearCacheLocked(p);
}

namespace kernel {

bool PathsBoot(const fs::path &root, const std::string &canonical, int fd, std::string *error) {
  Paths &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (fd < 0) {
    *error = "the device root " + root.string() + ": no descriptor";
    return false;
  }
  ClearCacheLocked(p);
  p.volumes[0] = Volume();
  p.volumes[0].folder = root;
  p.volumes[0].canonical = canonical;
  p.volumes[0].fd = fd;
  p.count.store(1, std::memory_order_release);
  return true;
}

void PathsShutdown() {
  Paths &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  int n = p.count.exchange(0);
  for (int i = 0; i < n; ++i) {
    if (p.volumes[i].fd >= 0) ::close(p.volumes[i].fd);
    p.volumes[i] = Volume();
  }
  ClearCacheLocked(p);
}

}  // namespace kernel

namespace host {

bool MapHostFolder(const std::u16string &name, const fs::path &hostFolder, std::string *error) {
  std::string dummy;
  if (!error) error = &dummy;
  Paths &p = P();
  if (name.empty() || name.find_first_of(u"\\/*?") != std::u16string::npos || name == u"." || name == u"..") {
    *error = "not a folder name: " + Utf16ToUtf8(name);
    return false;
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(hostFolder, ec);
  if (ec || !fs::is_directory(canonical, ec)) {
    *error = hostFolder.string() + ": not a folder";
    return false;
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  int n = p.count.load();
  if (n == 0) {
    *error = "no device is running";
    return false;
  }
  std::u16string folded = FoldCase(name);
  for (int i = 1; i < n; ++i)
    if (p.volumes[i].name == folded) {
      *error = "\\" + Utf16ToUtf8(name) + " is mapped already";
      return false;
    }
  if (n >= kMaxVolumes) {
    *error = "too many mapped folders";
    return false;
  }
  int fd = ::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = hostFolder.string() + ": " + std::strerror(errno);
    return false;
  }
  Volume &v = p.volumes[n];
  v.name = folded;
  v.given = name;
  v.folder = hostFolder;
  v.canonical = canonical.string();
  v.fd = fd;
  v.readOnly = true;
  ClearCacheLocked(p);
  p.count.store(n + 1, std::memory_order_release);
  return true;
}

}  // namespace host
}  // namespace cesim
