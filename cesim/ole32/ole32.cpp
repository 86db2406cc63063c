// The COM library of the emulated device.
//
// COM state is kept per thread: a count of successful CoInitializeEx calls and
// the mode of the first.  Objects are created in process only: a class is
// either registered by the host (cesim/com.h) or found in the registry under
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, whose default value is the
// device path of the library serving it.  Libraries loaded for COM stay loaded
// in their process until CoFreeUnusedLibraries, or the process's last
// CoUninitialize, finds that their DllCanUnloadNow allows unloading.
#include "internal/core.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <objbase.h>

#include "cesim/com.h"

namespace cesim {
namespace {

struct GuidLess {
  bool operator()(const GUID &a, const GUID &b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// ---- per-thread state ---------------------------------------------------------------

std::mutex g_mutex;
uint64_t g_generation = 1;  // a new device boot starts every thread uninitialised

struct ThreadCom {
  uint64_t generation = 0;
  DWORD process = 0;
  unsigned count = 0;
  DWORD mode = 0;
};
thread_local ThreadCom t_com;

ThreadCom &Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (t_com.generation != g_generation) t_com = ThreadCom{g_generation, 0, 0, 0};
  return t_com;
}

// ---- per-process state ------------------------------------------------------------------

struct ServerLibrary {
  std::u16string path;
  HMODULE module;
};
struct ProcessCom {
  int initialisedThreads = 0;
  std::vector<ServerLibrary> libraries;
};
std::map<DWORD, ProcessCom> g_processes;

// ---- host-registered classes -----------------------------------------------------------

std::map<GUID, IClassFactory *, GuidLess> g_hostClasses;

class CreatorFactory : public IClassFactory {
 public:
  explicit CreatorFactory(host::ClassCreator c) : creator_(std::move(c)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    std::lock_guard<std::mutex> lock(m_);
    return ++refs_;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left;
    {
      std::lock_guard<std::mutex> lock(m_);
      left = --refs_;
    }
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return creator_(outer, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  virtual ~CreatorFactory() = default;
  std::mutex m_;
  ULONG refs_ = 1;
  host::ClassCreator creator_;
};

// Frees the libraries of a process whose DllCanUnloadNow says S_OK (g_mutex not held).
void FreeUnused(DWORD process) {
  std::vector<HMODULE> toFree;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_processes.find(process);
    if (it == g_processes.end()) return;
    auto &libs = it->second.libraries;
    for (size_t i = 0; i < libs.size();) {
      auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void *>(GetProcAddressW(libs[i].module, u"DllCanUnloadNow")));
      if (canUnload != nullptr && canUnload() == S_OK) {
        toFree.push_back(libs[i].module);
        libs.erase(libs.begin() + i);
      } else {
        ++i;
      }
    }
  }
  for (HMODULE h : toFree) FreeLibrary(h);
}

void OnBoot() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_generation;
}

void OnShutdown() {
  std::map<GUID, IClassFactory *, GuidLess> classes;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    classes.swap(g_hostClasses);
    // The loader unloads every library at shutdown; forget ours.
    g_processes.clear();
    ++g_generation;
  }
  for (auto &kv : classes) kv.second->Release();
}

struct Registrar {
  Registrar() { RegisterDeviceHooks(DeviceHooks{&OnBoot, &OnShutdown}); }
} g_registrar;

DWORD CurrentProcessIdOrZero() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

// The library registered for a class: HKCR\CLSID\{...}\InprocServer32, default value.
bool RegisteredServer(REFCLSID clsid, std::u16string *path) {
  WCHAR guid[39];
  if (StringFromGUID2(clsid, guid, 39) == 0) return false;
  std::u16string key = u"CLSID\\" + std::u16string(guid) + u"\\InprocServer32";
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, 0, &hkey) != ERROR_SUCCESS) return false;
  WCHAR value[MAX_PATH + 1];
  DWORD type = 0, size = sizeof(value) - sizeof(WCHAR);
  LONG rc = RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  value[size / sizeof(WCHAR)] = 0;  // the stored text may lack its terminator
  *path = value;
  return !path->empty();
}

HRESULT ServerClassObject(const std::u16string &path, REFCLSID clsid, REFIID riid, void **ppv) {
  const DWORD process = CurrentProcessIdOrZero();
  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const ServerLibrary &lib : g_processes[process].libraries)
      if (EqualsNoCase(lib.path, path)) module = lib.module;
  }
  if (module == nullptr) {
    module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
      DWORD err = GetLastError();
      return err == ERROR_MOD_NOT_FOUND || err == ERROR_FILE_NOT_FOUND ? REGDB_E_CLASSNOTREG : HRESULT_FROM_WIN32(err);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_processes[process].libraries.push_back(ServerLibrary{path, module});
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void *>(GetProcAddressW(module, u"DllGetClassObject")));
  if (getClassObject == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return getClassObject(clsid, riid, ppv);
}

int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
bool ParseGuid(LPCOLESTR s, GUID *g) {
  static const char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  BYTE bytes[16];
  int nibble = 0;
  for (int i = 0; kShape[i]; ++i) {
    WCHAR c = s[i];
    if (kShape[i] != 'x') {
      if (c != static_cast<WCHAR>(kShape[i])) return false;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return false;
    if (nibble % 2 == 0) bytes[nibble / 2] = static_cast<BYTE>(d << 4);
    else bytes[nibble / 2] |= static_cast<BYTE>(d);
    ++nibble;
  }
  if (s[38] != 0) return false;
  g->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  g->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g->Data4, bytes + 8, 8);
  return true;
}

}  // namespace

namespace host {

bool RegisterClassObject(const CLSID &clsid, IClassFactory *factory) {
  if (factory == nullptr) return false;
  factory->AddRef();
  IClassFactory *old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_hostClasses.find(clsid);
    if (it != g_hostClasses.end()) old = it->second;
    g_hostClasses[clsid] = factory;
  }
  if (old) old->Release();
  return true;
}

bool RegisterClassCreator(const CLSID &clsid, ClassCreator creator) {
  if (!creator) return false;
  auto *factory = new CreatorFactory(std::move(creator));
  bool ok = RegisterClassObject(clsid, factory);
  factory->Release();
  return ok;
}

bool RevokeClassObject(const CLSID &clsid) {
  IClassFactory *old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_hostClasses.find(clsid);
    if (it == g_hostClasses.end()) return false;
    old = it->second;
    g_hostClasses.erase(it);
  }
  old->Release();
  return true;
}

}  // namespace host
}  // namespace cesim

using namespace cesim;

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const DWORD mode = dwCoInit & COINIT_APARTMENTTHREADED;
  ThreadCom &t = Current();
  if (t.count > 0) {
    if (t.mode != mode) return RPC_E_CHANGED_MODE;
    ++t.count;
    return S_FALSE;
  }
  t.count = 1;
  t.mode = mode;
  t.process = CurrentProcessIdOrZero();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_processes[t.process].initialisedThreads++;
  return S_OK;
}

EXTERN_C void STDAPICALLTYPE CoUninitialize(void) {
  ThreadCom &t = Current();
  if (t.count == 0) return;  // unbalanced: nothing to undo
  if (--t.count > 0) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_processes.find(t.process);
    if (it != g_processes.end()) last = --it->second.initialisedThreads <= 0;
  }
  if (last) FreeUnused(t.process);
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID *ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pvReserved != nullptr) return E_INVALIDARG;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return E_NOTIMPL;  // in process only
  if (Current().count == 0) return CO_E_NOTINITIALIZED;
  IClassFactory *factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_hostClasses.find(rclsid);
    if (it != g_hostClasses.end()) {
      factory = it->second;
      factory->AddRef();
    }
  }
  if (factory != nullptr) {
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  std::u16string path;
  if (!RegisteredServer(rclsid, &path)) return REGDB_E_CLASSNOTREG;
  return ServerClassObject(path, rclsid, riid, ppv);
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID *ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory *factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

EXTERN_C void STDAPICALLTYPE CoFreeUnusedLibraries(void) { FreeUnused(CurrentProcessIdOrZero()); }

EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

EXTERN_C void STDAPICALLTYPE CoTaskMemFree(LPVOID pv) { std::free(pv); }

EXTERN_C int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < 39) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  BYTE b[16];
  b[0] = static_cast<BYTE>(rguid.Data1 >> 24);
  b[1] = static_cast<BYTE>(rguid.Data1 >> 16);
  b[2] = static_cast<BYTE>(rguid.Data1 >> 8);
  b[3] = static_cast<BYTE>(rguid.Data1);
  b[4] = static_cast<BYTE>(rguid.Data2 >> 8);
  b[5] = static_cast<BYTE>(rguid.Data2);
  b[6] = static_cast<BYTE>(rguid.Data3 >> 8);
  b[7] = static_cast<BYTE>(rguid.Data3);
  std::memcpy(b + 8, rguid.Data4, 8);
  int o = 0;
  lpsz[o++] = u'{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) lpsz[o++] = u'-';
    lpsz[o++] = static_cast<WCHAR>(kHex[b[i] >> 4]);
    lpsz[o++] = static_cast<WCHAR>(kHex[b[i] & 15]);
  }
  lpsz[o++] = u'}';
  lpsz[o++] = 0;
  return o;
}

STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    std::memset(pclsid, 0, sizeof(*pclsid));
    return S_OK;
  }
  return ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    std::memset(lpiid, 0, sizeof(*lpiid));
    return S_OK;
  }
  return ParseGuid(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}
