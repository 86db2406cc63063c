// Folder change notifications (FindFirstChangeNotificationW,
// FindNextChangeNotification, FindCloseChangeNotification) and the wait on
// their handles (WaitForSingleObject).
//
// A notification handle watches a device folder (and, with bWatchSubtree, the
// folders below it) through the host's inotify: every change of the host
// folder counts, whether the device made it (its files are host files) or
// the host did while the device runs.  The handle becomes signalled at the
// first change that its filter names and stays so until
// FindNextChangeNotification; the changes are looked at when the handle is
// waited on, so no thread runs for it.
#include "files/files_internal.h"
#include "files/owned_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fileapi.h>

namespace cesim {
namespace {

OwnedHandles g_notifications;  // closed when their process ends

struct Registrar {
  Registrar() {
    RegisterProcessEndHook([](DWORD processId) { g_notifications.CloseAll(processId); });
  }
} g_registrar;

constexpr DWORD kKnownFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

uint32_t InotifyMask(DWORD filter, bool subtree) {
  uint32_t m = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_CREATION))
    m |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) m |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) m |= IN_MODIFY | IN_CLOSE_WRITE;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) m |= IN_ACCESS;
  if (subtree) m |= IN_CREATE | IN_MOVED_TO;  // new folders get watched too
  return m;
}

// Whether an event is one the filter asks for.
bool Wanted(const inotify_event &e, DWORD filter) {
  if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) return true;
  bool dir = (e.mask & IN_ISDIR) != 0;
  if (e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
    if (filter & (dir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) return true;
    if ((e.mask & IN_CREATE) && (filter & FILE_NOTIFY_CHANGE_CREATION)) return true;
    return false;
  }
  if (e.mask & IN_ATTRIB) return (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) != 0;
  if (e.mask & (IN_MODIFY | IN_CLOSE_WRITE)) return !dir && (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
  if (e.mask & IN_ACCESS) return (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) != 0;
  return false;
}

struct ChangeNotification : KernelObject {
  int fd = -1;  // the inotify instance
  DWORD filter = 0;
  bool subtree = false;
  int volume = 0;
  std::unordered_map<int, std::string> folders;  // watch -> folder below the volume's
  bool signalled = false;
  HANDLE self = nullptr;
  std::mutex mutex;
  ~ChangeNotification() override {
    if (self) g_notifications.Remove(self);
    if (fd >= 0) ::close(fd);
  }
  const char *Kind() const override { return "change notification"; }

  // Watches one folder (below the volume's folder); false with errno.
  bool Watch(const std::string &rel) {
    int dir = OpenOnVolume(volume, rel, O_PATH | O_DIRECTORY);
    if (dir < 0) return false;
    std::string proc = "/proc/self/fd/" + std::to_string(dir);
    int wd = inotify_add_watch(fd, proc.c_str(), InotifyMask(filter, subtree));
    int e = errno;
    ::close(dir);
    if (wd < 0) {
      errno = e;
      return false;
    }
    folders[wd] = rel;
    return true;
  }
  void WatchBelow(const std::string &rel, int depth) {
    if (depth > 64) return;
    int dir = OpenOnVolume(volume, rel, O_RDONLY | O_DIRECTORY);
    if (dir < 0) return;
    std::vector<std::string> subfolders;
    if (DIR *d = fdopendir(dir)) {
      while (dirent *ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        std::string child = rel.empty() ? n : rel + "/" + n;
        if (StatOnVolume(volume, child, &st, false) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(child);
      }
      closedir(d);
    } else {
      ::close(dir);
    }
    for (const std::string &c : subfolders)
      if (Watch(c)) WatchBelow(c, depth + 1);
  }
  // Takes the waiting events; signalled at a wanted one.  Mutex held.
  void Drain() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      for (char *p = buf; p < buf + n;) {
        const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
        if (Wanted(*e, filter)) signalled = true;
        if (subtree && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
          auto it = folders.find(e->wd);
          if (it != folders.end()) {
            std::string child = it->second.empty() ? std::string(e->name) : it->second + "/" + e->name;
            if (Watch(child)) WatchBelow(child, 1);
          }
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
};

bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

}  // namespace
}  // namespace cesim

using namespace cesim;

extern "C" {

HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter) {
  if (lpPathName == nullptr || dwNotifyFilter == 0 || (dwNotifyFilter & ~kKnownFilters)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string p(lpPathName);
  if (!p.empty() && p[0] != u'\\' && p[0] != u'/') p.insert(p.begin(), u'\\');
  DevicePath dp;
  DWORD err = 0;
  if (!ResolveDevice(p.c_str(), &dp, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  int e = StatOnVolume(dp.volume, dp.rel, &st);
  if (e != 0) {
    SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  auto *n = new ChangeNotification;
  n->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  n->filter = dwNotifyFilter;
  n->subtree = bWatchSubtree != FALSE;
  n->volume = dp.volume;
  if (n->fd < 0 || !n->Watch(dp.rel)) {
    DWORD why = errno == ENOSPC || errno == EMFILE ? ERROR_TOO_MANY_OPEN_FILES : ErrnoToError(errno);
    delete n;
    SetLastError(why);
    return INVALID_HANDLE_VALUE;
  }
  if (n->subtree) n->WatchBelow(dp.rel, 1);
  HANDLE h = RegisterHandle(n);
  if (h == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  n->self = h;
  g_notifications.Add(h, CurrentProcessIdOrZero());
  return h;
}

BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle) {
  std::shared_ptr<ChangeNotification> n = RefHandleAs<ChangeNotification>(hChangeHandle);
  if (!n) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(n->mutex);
  n->Drain();  // what happened up to now is what the caller was told of
  n->signalled = false;
  return TRUE;
}

BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle) {
  if (LookupHandleAs<ChangeNotification>(hChangeHandle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return ReleaseHandle(hChangeHandle);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<ChangeNotification> n = RefHandleAs<ChangeNotification>(hHandle);
  if (!n) {
    SetLastError(LookupHandle(hHandle) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const ULONGLONG deadline = dwMilliseconds == INFINITE ? 0 : TickCount64() + dwMilliseconds;
  // On the virtual clock a time-out passes after the wait grace (see WaitUntil).
  const steady_clock::time_point graceEnd = steady_clock::now() + milliseconds(VirtualWaitGrace());
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(n->mutex);
      n->Drain();
      if (n->signalled) return WAIT_OBJECT_0;
    }
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;
    ThreadWaits();
    int slice = 2;
    if (dwMilliseconds != INFINITE) {
      ULONGLONG now = TickCount64();
      if (now >= deadline) return WAIT_TIMEOUT;
      if (VirtualClock()) {
        if (steady_clock::now() >= graceEnd) {
          AdvanceClockTo(deadline);
          return WAIT_TIMEOUT;
        }
      } else if (deadline - now < ULONGLONG(slice)) {
        slice = int(deadline - now);
      }
    }
    pollfd pfd = {n->fd, POLLIN, 0};
    ::poll(&pfd, 1, slice);
  }
}

}  // extern "C"
