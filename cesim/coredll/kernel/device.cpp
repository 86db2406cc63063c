// The device as a whole: boot and shutdown in their fixed order, the boot hooks
// of the other parts, and the mapping of device paths to the host folder.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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
  std::atomic<uint64_t> boots{0};
};

DeviceState &State() {
  // Created on first use and not deleted, so it can be used from static constructors and
  // destructors of other files.
  static DeviceState *s = new DeviceState;
  return *s;
}

}  // namespace

bool DeviceBooted() { return State().booted.load(); }

uint64_t BootCount() { return State().boots.load(); }

// Returns a copy taken under the lock; the path is empty before the first successful boot and
// after a shutdown.
fs::path DeviceRoot() {
  DeviceState &s = State();
  std::lock_guard<std::mutex> lock(s.stateMutex);
  return s.root;
}

// Hooks registered while a device runs wait for the next Boot, since the current one works from
// its own copy.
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
  // The root is opened once, and not through a link as its last component:
  // from here on every path of the device goes through this descriptor, so
  // what the name leads to later does not matter.
  int rootFd = ::open(options.root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (rootFd < 0) {
    struct stat st;
    if (::lstat(options.root.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return fail("the device root " + options.root.string() + " is a symbolic link; give the folder itself");
    return fail("the device root " + options.root.string() + ": " + std::strerror(errno));
  }
  char linkBuf[4096];
  ssize_t linkLen = ::readlink(("/proc/self/fd/" + std::to_string(rootFd)).c_str(), linkBuf, sizeof linkBuf - 1);
  if (linkLen <= 0) {
    ::close(rootFd);
    return fail("the device root " + options.root.string() + ": cannot tell where it is");
  }
  const fs::path canonical(std::string(linkBuf, static_cast<size_t>(linkLen)));

  std::string pathError;
  if (!kernel::PathsBoot(options.root, canonical.string(), rootFd, &pathError)) return fail(pathError);
  kernel::DebugPortBoot(options.echoDebugPort);
  kernel::ClockBoot(options.virtualClock);
  kernel::ProcessesBoot();
  kernel::HandlesBoot();
  std::string regError;
  if (!kernel::RegistryBoot(options.registryFile, &regError)) {
    kernel::RegistryShutdown();
    kernel::HandlesClear();
    kernel::ProcessesClear();
    kernel::PathsShutdown();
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
  s.boots.fetch_add(1);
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
  // Saving after the hooks keeps registry changes they make on the way down. A failed save is
  // printed and the shutdown goes on.
  std::string error;
  if (!kernel::RegistrySave(true, &error)) std::fprintf(stderr, "cesim: %s\n", error.c_str());
  kernel::RegistryShutdown();
  kernel::HandlesClear();
  kernel::ProcessesClear();
  kernel::DebugPortShutdown();
  kernel::PathsShutdown();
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
