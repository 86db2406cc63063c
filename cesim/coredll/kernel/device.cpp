// The device as a whole: boot and shutdown in their fixed order, the boot hooks
// of the other parts, and the mapping of device paths to the host folder.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <atomic>
#include <deque>
#include <cstdio>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace cesim {
namespace {

struct DeviceState {
  std::mutex bootMutex;   // one Boot or Shutdown at a time
  std::mutex stateMutex;  // guards the fields below
  fs::path root;
  std::string canonicalRoot;
  std::vector<DeviceHooks> hooks;       // registered
  std::vector<DeviceHooks> bootedHooks; // the ones this boot ran
  std::string lastBootError;
  std::atomic<bool> booted{false};
  // Resolved paths of existing, link-free entries, keyed by the case-folded
  // device path.  Cleared at boot and whenever the device's own calls add or
  // remove entries.  An entry the host removes behind the device's back then
  // simply is not found by the call that uses the path; only a rename on the
  // host of an entry already resolved goes unseen while the device runs.
  std::mutex cacheMutex;
  std::unordered_map<std::u16string, fs::path> pathCache;
};

DeviceState &State() {
  static DeviceState *s = new DeviceState;
  return *s;
}

bool Inside(const std::string &path, const std::string &root) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

// Whether `path` stays inside `canonicalRoot` once every symbolic link on the
// way is followed, dangling ones included (a file created through a dangling
// link would land where it points).
bool StaysInside(const fs::path &path, const std::string &canonicalRoot) {
  std::deque<fs::path> rest(path.begin(), path.end());
  fs::path cur = "/";
  int links = 0;
  while (!rest.empty()) {
    fs::path part = rest.front();
    rest.pop_front();
    if (part == "/" || part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur.parent_path();
      continue;
    }
    fs::path next = cur / part;
    std::error_code ec;
    if (fs::symlink_status(next, ec).type() == fs::file_type::symlink) {
      if (++links > 40) return false;  // a loop
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return false;
      if (target.is_absolute()) cur = "/";
      std::vector<fs::path> parts(target.begin(), target.end());
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }
    cur = next;
  }
  return Inside(cur.lexically_normal().string(), canonicalRoot);
}

// Finds the entry of `dir` named `name` without regard to case.  An exact
// match wins; among several others the first in byte order.  *isLink tells
// whether the entry found is a symbolic link (dangling ones included).
bool FindEntry(const fs::path &dir, const std::u16string &name, fs::path *found, bool *isLink) {
  std::error_code ec;
  fs::path exact = dir / fs::path(Utf16ToUtf8(name));
  fs::file_type type = fs::symlink_status(exact, ec).type();
  if (type != fs::file_type::not_found && !ec) {
    *found = exact;
    *isLink = type == fs::file_type::symlink;
    return true;
  }
  std::string best;
  bool any = false;
  bool bestIsLink = false;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsNoCase(Utf8ToUtf16(entry), name) && (!any || entry < best)) {
      best = entry;
      any = true;
      std::error_code lec;
      bestIsLink = it->is_symlink(lec);
    }
  }
  if (!any) return false;
  *found = dir / best;
  *isLink = bestIsLink;
  return true;
}

}  // namespace

bool DeviceBooted() { return State().booted.load(); }

fs::path DeviceRoot() {
  DeviceState &s = State();
  std::lock_guard<std::mutex> lock(s.stateMutex);
  return s.root;
}

bool ResolveDevicePath(const WCHAR *devicePath, fs::path *hostPath, DWORD *err) {
  auto fail = [err](DWORD e) {
    if (err) *err = e;
    return false;
  };
  if (!devicePath || !hostPath) return fail(ERROR_PATH_NOT_FOUND);
  fs::path root;
  std::string canonicalRoot;
  {
    DeviceState &s = State();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    root = s.root;
    canonicalRoot = s.canonicalRoot;
  }
  if (root.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (devicePath[0] != u'\\' && devicePath[0] != u'/') return fail(ERROR_PATH_NOT_FOUND);

  std::vector<std::u16string> parts;
  std::u16string cur;
  for (const WCHAR *p = devicePath;; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == 0) {
      if (cur == u"..") {
        if (parts.empty()) return fail(ERROR_ACCESS_DENIED);
        parts.pop_back();
      } else if (!cur.empty() && cur != u".") {
        parts.push_back(cur);
      }
      cur.clear();
      if (*p == 0) break;
    } else {
      cur.push_back(*p);
    }
  }

  std::u16string key;
  for (const std::u16string &part : parts) {
    key.push_back(u'\\');
    key += FoldCase(part);
  }
  {
    DeviceState &s = State();
    std::lock_guard<std::mutex> lock(s.cacheMutex);
    auto hit = s.pathCache.find(key);
    if (hit != s.pathCache.end()) {
      *hostPath = hit->second;
      return true;
    }
  }

  fs::path path = root;
  bool existing = true;
  bool sawLink = false;
  for (const std::u16string &part : parts) {
    fs::path next;
    bool isLink = false;
    if (existing && FindEntry(path, part, &next, &isLink)) {
      path = next;
      sawLink = sawLink || isLink;
    } else {
      existing = false;
      path /= fs::path(Utf16ToUtf8(part));
    }
  }
  // Without links every component is a real entry below the root (".." was
  // taken out above), so the path stays inside; a link must not lead out of
  // the device folder.
  if (sawLink && !StaysInside(path, canonicalRoot)) return fail(ERROR_ACCESS_DENIED);
  if (existing && !sawLink) {
    DeviceState &s = State();
    std::lock_guard<std::mutex> lock(s.cacheMutex);
    if (s.pathCache.size() > 65536) s.pathCache.clear();
    s.pathCache.emplace(std::move(key), path);
  }
  *hostPath = path;
  return true;
}

void ForgetResolvedPaths() {
  DeviceState &s = State();
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  s.pathCache.clear();
}

void RegisterDeviceHooks(const DeviceHooks &hooks) {
  DeviceState &s = State();
  std::lock_guard<std::mutex> lock(s.stateMutex);
  s.hooks.push_back(hooks);
}

namespace host {

bool Boot(const BootOptions &options) {
  DeviceState &s = State();
  std::lock_guard<std::mutex> bootLock(s.bootMutex);
  auto fail = [&](const std::string &why) {
    {
      std::lock_guard<std::mutex> lock(s.stateMutex);
      s.lastBootError = why;
    }
    if (options.echoDebugPort) std::fprintf(stderr, "cesim: boot failed: %s\n", why.c_str());
    return false;
  };
  if (s.booted.load()) return fail("a device is already running");
  std::error_code ec;
  if (options.root.empty() || !fs::is_directory(options.root, ec))
    return fail("the device root " + options.root.string() + " is not a folder");
  fs::path canonical = fs::canonical(options.root, ec);
  if (ec) return fail("the device root " + options.root.string() + ": " + ec.message());

  ForgetResolvedPaths();
  kernel::DebugPortBoot(options.echoDebugPort);
  kernel::ClockBoot(options.virtualClock);
  kernel::ProcessesBoot();
  kernel::HandlesBoot();
  std::string regError;
  if (!kernel::RegistryBoot(options.registryFile, &regError)) {
    kernel::RegistryShutdown();
    kernel::HandlesClear();
    kernel::ProcessesClear();
    return fail(regError);
  }
  std::vector<DeviceHooks> hooks;
  {
    std::lock_guard<std::mutex> lock(s.stateMutex);
    s.root = options.root;
    s.canonicalRoot = canonical.string();
    s.lastBootError.clear();
    s.bootedHooks = s.hooks;
    hooks = s.bootedHooks;
  }
  s.booted.store(true);
  for (const DeviceHooks &h : hooks)
    if (h.onBoot) h.onBoot();
  return true;
}

std::string LastBootError() {
  DeviceState &s = State();
  std::lock_guard<std::mutex> lock(s.stateMutex);
  return s.lastBootError;
}

void Shutdown() {
  DeviceState &s = State();
  std::lock_guard<std::mutex> bootLock(s.bootMutex);
  if (!s.booted.load()) return;
  std::vector<DeviceHooks> hooks;
  {
    std::lock_guard<std::mutex> lock(s.stateMutex);
    hooks = s.bootedHooks;
  }
  // Programs end first (their windows, queues and modules go with them), then
  // the parts of the device shut down, newest first.
  kernel::ProcessesEndAll();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->onShutdown) it->onShutdown();
  std::string error;
  if (!kernel::RegistrySave(true, &error)) std::fprintf(stderr, "cesim: %s\n", error.c_str());
  kernel::RegistryShutdown();
  kernel::HandlesClear();
  kernel::ProcessesClear();
  kernel::DebugPortShutdown();
  {
    std::lock_guard<std::mutex> lock(s.stateMutex);
    s.root.clear();
    s.canonicalRoot.clear();
    s.bootedHooks.clear();
  }
  s.booted.store(false);
}

bool IsBooted() { return DeviceBooted(); }

bool SaveRegistry() {
  std::string error;
  if (!kernel::RegistrySave(false, &error)) {
    std::fprintf(stderr, "cesim: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace host
}  // namespace cesim
