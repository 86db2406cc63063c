// The loader of the emulated device.
//
// A device library is a host shared object stored in the device folder (for
// example "\Windows\Galvex.dll").  LoadLibraryW opens the file beneath the
// device folder's descriptor (as every file of the device is opened), copies
// what it opened into an anonymous memory file (memfd) and opens that copy with
// dlopen, so that every process of the device, and every fresh load after an
// unload, gets its own instance with its own static state; what is loaded is
// exactly the file that the path's check opened, and no copy is left on the
// host's disk, whatever way the host process ends.  Loading runs the library's load-time initialisers (static
// constructors) inside dlopen, then calls DllMain with DLL_PROCESS_ATTACH; the
// last FreeLibrary calls DllMain with DLL_PROCESS_DETACH and then dlclose, which
// runs the library's unload list (functions it registered with atexit) and its
// static destructors.  There are no thread attach/detach calls.
//
// The exports of a library are the names of its .def file: the generated table
// CeExportOrdinals (see cmake/GalvexModule.cmake) maps ordinals to names.
#include "internal/core.h"

#include "cesim/host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <vector>

#include "files/files_internal.h"
#include "loader/loader_internal.h"

namespace fs = std::filesystem;

namespace cesim {
namespace {

struct CeExportOrdinal {
  unsigned short ordinal;
  const char *name;
  unsigned char noname;  // exported by ordinal only
};

typedef BOOL(WINAPI *DllEntry)(HINSTANCE, DWORD, LPVOID);

struct Module {
  HMODULE handle = nullptr;
  DWORD process = 0;
  std::u16string devicePath;
  dev_t dev = 0;
  ino_t ino = 0;
  int copy = -1;  // the memory file dlopen opened (kept open while loaded)
  void *dl = nullptr;
  struct link_map *map = nullptr;
  int refs = 0;
  const CeExportOrdinal *exports = nullptr;
  DllEntry entry = nullptr;
};

std::recursive_mutex g_mutex;
std::map<HMODULE, std::unique_ptr<Module>> g_modules;
std::vector<HMODULE> g_loadOrder;
uint64_t g_loads = 0;
// With ReuseLibraryHandles: the handle each process's last load of a file had.
bool g_reuseHandles = false;
std::map<std::tuple<DWORD, dev_t, ino_t>, HMODULE> g_earlierHandles;

HMODULE NextHandle() {
  // Values that look like 64 KB aligned load addresses, never reused.
  ++g_loads;
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x40000000ull + g_loads * 0x10000ull));
}

// A library may be at most this large (far beyond any device's).
constexpr off_t kMaxLibraryBytes = off_t(256) << 20;

// Copies the library behind `in` into a fresh memory file; -1 with the
// device's error in *err.
int CopyToMemory(int in, const struct stat &st, const std::string &name, DWORD *err) {
  if (st.st_size > kMaxLibraryBytes) {
    *err = ERROR_BAD_EXE_FORMAT;
    return -1;
  }
  int out = ::memfd_create(("cesim-" + name).c_str(), MFD_CLOEXEC);
  if (out < 0) {
    *err = ErrnoToError(errno);
    return -1;
  }
  off_t at = 0;
  while (at < st.st_size) {
    ssize_t n = ::sendfile(out, in, &at, static_cast<size_t>(st.st_size - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file became shorter: what was there is loaded (or refused)
  }
  return out;
}

// The symbol `name` when it is defined by the module's own object.
void *OwnSymbol(const Module &m, const char *name) {
  void *p = ::dlsym(m.dl, name);
  if (p == nullptr) return nullptr;
  Dl_info info;
  struct link_map *owner = nullptr;
  if (::dladdr1(p, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) == 0 || owner != m.map) return nullptr;
  return p;
}

// Opens the library file for a LoadLibraryW name (-1 when there is none).
int OpenLibraryFile(const std::u16string &name, std::u16string *devicePath, struct stat *st, DWORD *err) {
  std::u16string n = name;
  size_t cut = n.find_last_of(u"\\/");
  std::u16string last = cut == std::u16string::npos ? n : n.substr(cut + 1);
  if (last.find(u'.') == std::u16string::npos) n += u".dll";
  std::vector<std::u16string> candidates;
  const bool hasFolder = cut != std::u16string::npos;
  if (hasFolder) {
    candidates.push_back(n);
  } else {
    candidates.push_back(u"\\Windows\\" + n);
    candidates.push_back(u"\\" + n);
  }
  *err = ERROR_MOD_NOT_FOUND;
  for (const std::u16string &c : candidates) {
    DevicePath dp;
    DWORD e = 0;
    int fd = OpenDeviceFileForReading(c.c_str(), &dp, st, &e);
    if (fd >= 0) {
      *devicePath = StoredSpelling(dp);
      return fd;
    }
    // A path that leads out of the device folder, or a special file, is refused as such.
    if (hasFolder && e == ERROR_ACCESS_DENIED) *err = e;
  }
  return -1;
}

Module *Find(HMODULE h) {
  auto it = g_modules.find(h);
  return it == g_modules.end() ? nullptr : it->second.get();
}

void Forget(HMODULE h) {
  auto it = g_modules.find(h);
  if (it == g_modules.end()) return;
  if (it->second->copy >= 0) ::close(it->second->copy);
  g_modules.erase(it);
  for (size_t i = 0; i < g_loadOrder.size(); ++i)
    if (g_loadOrder[i] == h) {
      g_loadOrder.erase(g_loadOrder.begin() + i);
      break;
    }
}

// Detach and unload one module regardless of its count (mutex held).
void Unload(Module *m) {
  HMODULE h = m->handle;
  if (m->entry) m->entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_DETACH, nullptr);
  // DllMain may have loaded or freed libraries; the module is still ours.
  if ((m = Find(h)) == nullptr) return;
  ::dlclose(m->dl);
  Forget(h);
}

void UnloadAll() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_reuseHandles = false;
  g_earlierHandles.clear();
  while (!g_loadOrder.empty()) {
    Module *m = Find(g_loadOrder.back());
    if (m == nullptr) {
      g_loadOrder.pop_back();
      continue;
    }
    Unload(m);
  }
  g_modules.clear();
}

struct Registrar {
  Registrar() {
    RegisterDeviceHooks(DeviceHooks{nullptr, &UnloadAll});
    RegisterProcessEndHook(&loader::UnloadProcessModules);
  }
} g_registrar;

}  // namespace

namespace loader {

bool IsModule(HMODULE h) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return Find(h) != nullptr;
}

void *FindSymbol(HMODULE h, const char *name) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Module *m = Find(h);
  return m && name ? OwnSymbol(*m, name) : nullptr;
}

std::u16string ModulePath(HMODULE h) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Module *m = Find(h);
  return m ? m->devicePath : std::u16string();
}

void UnloadProcessModules(DWORD processId) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (size_t i = g_loadOrder.size(); i-- > 0;) {
    if (i >= g_loadOrder.size()) continue;
    Module *m = Find(g_loadOrder[i]);
    if (m && m->process == processId) Unload(m);
  }
}

}  // namespace loader

namespace host {

void ReuseLibraryHandles(bool on) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_reuseHandles = on;
}

}  // namespace host
}  // namespace cesim

using namespace cesim;

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string devicePath;
  struct stat st;
  DWORD err = 0;
  int file = OpenLibraryFile(lpLibFileName, &devicePath, &st, &err);
  if (file < 0) {
    SetLastError(err);
    return nullptr;
  }
  const DWORD process = CurrentProcess() ? CurrentProcess()->id : 0;

  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto &kv : g_modules) {
    Module &m = *kv.second;
    if (m.process == process && m.dev == st.st_dev && m.ino == st.st_ino) {
      ::close(file);
      ++m.refs;
      SetLastError(ERROR_SUCCESS);
      return m.handle;
    }
  }
  const std::u16string base = devicePath.substr(devicePath.find_last_of(u'\\') + 1);
  int copy = CopyToMemory(file, st, Utf16ToUtf8(base), &err);
  ::close(file);
  if (copy < 0) {
    SetLastError(err);
    return nullptr;
  }
  auto mod = std::make_unique<Module>();
  mod->handle = NextHandle();
  if (g_reuseHandles) {
    auto earlier = g_earlierHandles.find(std::make_tuple(process, st.st_dev, st.st_ino));
    if (earlier != g_earlierHandles.end() && Find(earlier->second) == nullptr) mod->handle = earlier->second;
  }
  g_earlierHandles[std::make_tuple(process, st.st_dev, st.st_ino)] = mod->handle;
  mod->process = process;
  mod->devicePath = devicePath;
  mod->dev = st.st_dev;
  mod->ino = st.st_ino;
  mod->copy = copy;
  const std::string opened = "/proc/self/fd/" + std::to_string(copy);
  mod->dl = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (mod->dl == nullptr) {
    const char *why = ::dlerror();
    std::fprintf(stderr, "cesim: LoadLibraryW(%s): %s\n", Utf16ToUtf8(devicePath).c_str(), why ? why : "not loadable");
    ::close(copy);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  ::dlinfo(mod->dl, RTLD_DI_LINKMAP, &mod->map);
  mod->exports = static_cast<const CeExportOrdinal *>(OwnSymbol(*mod, "CeExportOrdinals"));
  mod->entry = reinterpret_cast<DllEntry>(OwnSymbol(*mod, "DllMain"));
  mod->refs = 1;
  HMODULE h = mod->handle;
  g_modules[h] = std::move(mod);
  g_loadOrder.push_back(h);

  Module *m = Find(h);
  if (m->entry && !m->entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr)) {
    // A refused attach is followed by the detach call, then the library goes.
    Unload(m);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Module *m = Find(hLibModule);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->refs == 0) Unload(m);
  return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Module *m = Find(hModule);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const char *symbol = nullptr;
  std::string wanted;
  if (IS_INTRESOURCE(lpProcName)) {
    unsigned short ordinal = static_cast<unsigned short>(reinterpret_cast<uintptr_t>(lpProcName));
    for (const CeExportOrdinal *e = m->exports; e && e->name && ordinal != 0; ++e)
      if (e->ordinal == ordinal) {
        symbol = e->name;
        break;
      }
  } else {
    for (const WCHAR *p = lpProcName; *p; ++p) {
      if (*p > 0x7F) {
        wanted.clear();
        break;
      }
      wanted += static_cast<char>(*p);
    }
    if (m->exports == nullptr) {
      symbol = wanted.empty() ? nullptr : wanted.c_str();
    } else {
      for (const CeExportOrdinal *e = m->exports; e->name; ++e)
        if (!e->noname && wanted == e->name) {
          symbol = e->name;
          break;
        }
    }
  }
  void *p = symbol ? OwnSymbol(*m, symbol) : nullptr;
  if (p == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  Process *self = CurrentProcess();
  if (lpModuleName == nullptr) {
    // The program itself: on the device its handle is the process's.
    if (self == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(self->id));
  }
  std::u16string want(lpModuleName);
  size_t cut = want.find_last_of(u"\\/");
  if (cut != std::u16string::npos) want = want.substr(cut + 1);
  if (want.find(u'.') == std::u16string::npos) want += u".dll";
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (HMODULE h : g_loadOrder) {
    Module *m = Find(h);
    if (m == nullptr || (self && m->process != self->id)) continue;
    std::u16string base = m->devicePath.substr(m->devicePath.find_last_of(u'\\') + 1);
    if (EqualsNoCase(base, want)) return h;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (lpFilename == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path;
  bool known = false;
  if (hModule == nullptr) {
    if (Process *p = CurrentProcess()) {
      path = p->programPath;
      known = true;
    }
  } else {
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      if (Module *m = Find(hModule)) {
        path = m->devicePath;
        known = true;
      }
    }
    // Windows CE 5 also takes a process identifier for its program.
    uintptr_t v = reinterpret_cast<uintptr_t>(hModule);
    if (!known && v <= 0xFFFFFFFFu) {
      if (Process *p = FindProcess(static_cast<DWORD>(v))) {
        path = p->programPath;
        known = true;
      }
    }
  }
  if (!known) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path longer than the buffer is cut to nSize - 1 characters and terminated.
  size_t n = path.size() < nSize - 1 ? path.size() : nSize - 1;
  std::memcpy(lpFilename, path.data(), n * sizeof(WCHAR));
  lpFilename[n] = 0;
  return static_cast<DWORD>(n);
}
