/*
 * Boots one emulated device for the whole test process and lets tests place files on it and watch
 * how they are opened and read. The environment fills a temporary root, boots the device, then
 * acts as the gallery process; the file and registry helpers depend on that having run. ReadFile,
 * CreateFileW and GetFileAttributesW are defined here: each uses its return address to tell this
 * program's calls from others, then forwards to the next definition. Calls into the
 * content-protection library are counted on the library's side and fetched through exports looked
 * up by name.
 */
#include "MediaDevice.h"

#include <cesim/host.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <fstream>
#include <iterator>
#include <random>

#include <windows.h>

namespace fs = std::filesystem;

namespace mediatest {
namespace {

fs::path g_root;
DWORD g_gallery = 0;

// Boots the device once for the test process.
class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "mediatest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the buffer must be writable and g_root can be
    // set only afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    g_root = templ;
    fs::create_directories(g_root / "Windows");
    fs::create_directories(g_root / "t");
    // The counting library takes the name that callers load; the real one sits beside it under
    // another name.
    fs::copy_file(BuiltFile("counting-drm"), g_root / "Windows" / "NorvaDrmAPI.dll");
    fs::copy_file(BuiltFile("drm"), g_root / "Windows" / "NorvaDrmReal.dll");
    fs::copy_file(BuiltFile("probe"), g_root / "Windows" / "GalvexMediaProbe.dll");
    cesim::host::BootOptions options;
    options.root = g_root;
    options.echoDebugPort = false;
    ASSERT_TRUE(cesim::host::Boot(options));
    DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(cesim::host::ActAs(pid));
    g_gallery = pid;
    // Goes through the registry calls, so it has to follow the boot.
    SetDeviceKey(&DeviceKey());
  }
  void TearDown() override {
    // Still null when no test asked for a counting export. The library is released while the
    // device is still up.
    if (counting_ != nullptr) FreeLibrary(counting_);
    cesim::host::Shutdown();
    // With an error code, a failed removal is ignored instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
  HMODULE counting_ = nullptr;
};

// Registered during static initialisation, before main can run the tests. GoogleTest owns and
// deletes the object, so this pointer is only for reaching counting_.
DeviceEnvironment *const g_env =
    static_cast<DeviceEnvironment *>(::testing::AddGlobalTestEnvironment(new DeviceEnvironment));

// Loads the counting library on first use and keeps the handle for later calls. The result is null
// when the export is not found, so callers test it before calling.
template <class Fn>
Fn CountingExport(const char16_t *name) {
  if (g_env->counting_ == nullptr) g_env->counting_ = LoadLibraryW(u"NorvaDrmAPI.dll");
  return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddressW(g_env->counting_, name)));
}

}  // namespace

const norvadrm::Key &DeviceKey() {
  static const norvadrm::Key key = {0x3c, 0x91, 0x07, 0xe2, 0x5a, 0x44, 0xd8, 0x1f,
                                    0x6b, 0xa0, 0x2e, 0x73, 0xc5, 0x18, 0x9d, 0x50};
  return key;
}

// Differs from DeviceKey only in the last byte, so a check that ignored the end of the key would
// take the two for equal.
const norvadrm::Key &ForeignKey() {
  static const norvadrm::Key key = {0x3c, 0x91, 0x07, 0xe2, 0x5a, 0x44, 0xd8, 0x1f,
                                    0x6b, 0xa0, 0x2e, 0x73, 0xc5, 0x18, 0x9d, 0x51};
  return key;
}

fs::path DeviceRoot() { return g_root; }

DWORD GalleryProcess() { return g_gallery; }

// An existing file of the same name is replaced. The name is widened one char at a time, which is
// right for ASCII names only.
std::u16string PutFile(const std::string &name, const Bytes &bytes) {
  std::ofstream out(g_root / "t" / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // Checked after close, so that a failure to flush buffered data is reported too.
  EXPECT_TRUE(out.good()) << name;
  return u"\\t\\" + std::u16string(name.begin(), name.end());
}

std::u16string PutProtectedFile(const std::string &name, const Bytes &plain, const norvadrm::Key &key,
                                uint32_t chunkSize) {
  Bytes file = norvadrm::Protect(key, plain, chunkSize);
  EXPECT_FALSE(file.empty());
  return PutFile(name, file);
}

// Drops the leading backslash and turns the others into slashes: "\t\a.gif" becomes "t/a.gif"
// under the root. An empty path makes substr throw.
fs::path HostPath(const std::u16string &devicePath) {
  std::string rel;
  for (char16_t c : devicePath.substr(1)) rel += c == u'\\' ? '/' : char(c);
  return g_root / rel;
}

void SetDeviceKey(const norvadrm::Key *key) {
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security\\NorvaDrm", 0, nullptr, 0, 0, nullptr, &hKey,
                            &disposition),
            ERROR_SUCCESS);
  // The result of the delete is not checked, so removing a key that is already absent is no
  // failure.
  if (key != nullptr)
    EXPECT_EQ(RegSetValueExW(hKey, u"DeviceKey", 0, REG_BINARY, key->data(), DWORD(key->size())), ERROR_SUCCESS);
  else
    RegDeleteValueW(hKey, u"DeviceKey");
  RegCloseKey(hKey);
}

// ---- ReadFile calls ------------------------------------------------------------
// This program defines ReadFile itself and exports it, so every ReadFile call in
// the process, from the linked module objects and from the libraries the device
// loads, comes here first; the caller's object tells who called.

namespace {
// Atomic because ReadFile may be called from several threads.
std::atomic<long> g_moduleReads{0};
std::atomic<long> g_otherReads{0};
}  // namespace

ReadFileCalls CountReadFileCalls() {
  ReadFileCalls c;
  c.module = g_moduleReads.load();
  c.other = g_otherReads.load();
  return c;
}

void ResetReadFileCalls() {
  g_moduleReads = 0;
  g_otherReads = 0;
}

// Returns -1 when the export cannot be found, which keeps that case apart from a count of 0.
long DrmCalls(int ordinal) {
  auto fn = CountingExport<long (*)(DWORD)>(u"CountingDrmCalls");
  return fn ? fn(DWORD(ordinal)) : -1;
}

long DrmCallsTotal() {
  long total = 0;
  for (int ordinal : {1, 14, 15, 16, 18, 19}) total += DrmCalls(ordinal);
  return total;
}

void ResetDrmCalls() {
  auto fn = CountingExport<void (*)()>(u"CountingDrmReset");
  if (fn) fn();
}

// An unknown name gives an empty path.
fs::path BuiltFile(const char *what) {
  std::string w = what;
  if (w == "drm") return MEDIA_TEST_DRM_LIB;
  if (w == "counting-drm") return MEDIA_TEST_COUNTING_LIB;
  if (w == "probe") return MEDIA_TEST_PROBE_LIB;
  if (w == "gifcheck") return MEDIA_TEST_GIFCHECK;
  if (w == "drmtool") return MEDIA_TEST_DRMTOOL;
  if (w == "corpus") return MEDIA_TEST_CORPUS_DIR;
  if (w == "regressions") return MEDIA_TEST_REGRESSIONS_DIR;
  return {};
}

Bytes ReadHostFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same seed gives the same bytes on each run, since the standard fixes the output of mt19937.
Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto &x : b) x = uint8_t(rng());
  return b;
}

}  // namespace mediatest

namespace {
// Finds the load address of the object holding a function of this program; a caller whose address
// resolves to the same base is part of the program.
const void *ThisProgramBase() {
  static const void *base = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&mediatest::ResetReadFileCalls), &info);
    return info.dli_fbase;
  }();
  return base;
}
}  // namespace

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nToRead, LPDWORD lpRead,
                                LPOVERLAPPED lpOverlapped) {
  using Fn = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  // RTLD_NEXT skips this program's own ReadFile; a plain lookup could find this function again and
  // recurse.
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ReadFile"));
  Dl_info info{};
  if (dladdr(__builtin_return_address(0), &info) != 0 && info.dli_fbase == ThisProgramBase())
    ++mediatest::g_moduleReads;
  else
    ++mediatest::g_otherReads;
  return real(hFile, lpBuffer, nToRead, lpRead, lpOverlapped);
}

// ---- file opens ----------------------------------------------------------------
// CreateFileW and GetFileAttributesW are this program's too: the module's
// objects linked into it call them first; they forward to the device's.

namespace {
std::mutex g_openMutex;
mediatest::OpenArguments g_lastOpen;
std::atomic<DWORD> g_extraAttributes{0};

// The caller passes its own return address in, because taken here it would point into the wrapper,
// which is always this program.
bool CalledFromThisProgram(void *returnAddress) {
  Dl_info info{};
  return dladdr(returnAddress, &info) != 0 && info.dli_fbase == ThisProgramBase();
}
}  // namespace

namespace mediatest {

OpenArguments LastFileOpen() {
  std::lock_guard<std::mutex> lock(g_openMutex);
  return g_lastOpen;
}

OpenArguments LastDrmOpen() {
  auto fn = CountingExport<void (*)(DWORD *)>(u"CountingDrmLastOpen");
  OpenArguments args(6, 0);
  if (fn) fn(args.data());
  // Six values of 0xFFFFFFFF stand for no open, and become the empty result that LastFileOpen also
  // uses.
  if (args == OpenArguments(6, 0xFFFFFFFF)) args.clear();
  return args;
}

// The inner block frees the mutex before ResetDrmCalls, which may load the library. The counts
// behind DrmCalls are reset as well.
void ResetOpens() {
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_lastOpen.clear();
  }
  ResetDrmCalls();
}

// Replaces the earlier bits rather than adding to them, and stays in force until it is called with
// 0.
void AddFileAttributes(DWORD bits) { g_extraAttributes = bits; }

}  // namespace mediatest

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                     DWORD creation, DWORD flags, HANDLE templ) {
  using Fn = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "CreateFileW"));
  if (CalledFromThisProgram(__builtin_return_address(0))) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    // Stored before forwarding, so an open that fails is recorded too. The two pointers are
    // reduced to 0 or 1, since only their presence is compared.
    g_lastOpen = {access, share, DWORD(sa != nullptr), creation, flags, DWORD(templ != nullptr)};
  }
  return real(path, access, share, sa, creation, flags, templ);
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  using Fn = DWORD (*)(LPCWSTR);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "GetFileAttributesW"));
  DWORD attributes = real(path);
  // A failed lookup is passed on as it is, and callers outside this program see the real
  // attributes.
  if (attributes != INVALID_FILE_ATTRIBUTES && CalledFromThisProgram(__builtin_return_address(0)))
    attributes |= g_extraAttributes.load();
  return attributes;
}
