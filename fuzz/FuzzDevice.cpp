/*
 * Boots one emulated device per fuzzing process on a temporary host folder and feeds it input
 * files and planned faults. Start sets g_root, the folder that Put and PutWindows write beneath,
 * so it has to run before them. Arm strips the fault plan from the input's size and sets the
 * faults; Disarm clears them.
 */
#include "FuzzDevice.h"

#include <cesim/files.h>
#include <cesim/host.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include <windows.h>

namespace fs = std::filesystem;

namespace fuzzdev {
namespace {

fs::path g_root;

// Runs at exit. The error_code overload keeps a failed removal from throwing there.
void Stop() {
  cesim::host::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "fuzz device: %s\n", what);
  std::abort();
}

// The memory file system when there is one: the inputs never touch a disk.
fs::path TempBase() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK | X_OK) == 0)
    return "/dev/shm";
  return fs::temp_directory_path();
}

// Keeps one descriptor per host path for the life of the process. A new map entry starts at 0, so
// fd <= 0 means not opened yet. Truncating after the write matters: 10 bytes written over an
// earlier 50 would otherwise keep 40 stale ones.
std::u16string Write(const fs::path &host, const std::u16string &devicePath, const uint8_t *data, size_t size) {
  static std::map<fs::path, int> open;
  int &fd = open[host];
  if (fd <= 0) fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)) || ::ftruncate(fd, off_t(size)) != 0)
    Fail("cannot write the input file");
  return devicePath;
}

// Turns each char into one UTF-16 unit, which is right only for ASCII names.
std::u16string Widen(const char *name) {
  std::u16string s;
  for (const char *p = name; *p; ++p) s += char16_t(*p);
  return s;
}

}  // namespace

const norvadrm::Key &DeviceKey() {
  static const norvadrm::Key key = {0x51, 0x0e, 0xa7, 0x33, 0x9c, 0x02, 0x6d, 0xf4,
                                    0x18, 0xbb, 0x45, 0xe0, 0x7a, 0x91, 0x2c, 0x6f};
  return key;
}

void Start() {
  // A non-empty g_root marks the device as started, so repeated calls do nothing.
  if (!g_root.empty()) return;
  std::string templ = (TempBase() / "galvex-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real path afterwards.
  if (::mkdtemp(templ.data()) == nullptr) Fail("mkdtemp");
  g_root = templ;
  std::error_code ec;
  fs::create_directories(g_root / "Windows", ec);
  fs::create_directories(g_root / "f", ec);
#ifdef FUZZ_DRM_LIB
  fs::copy_file(FUZZ_DRM_LIB, g_root / "Windows" / "NorvaDrmAPI.dll", ec);
  if (ec) Fail("cannot install NorvaDrmAPI.dll");
#endif
  cesim::host::BootOptions options;
  options.root = g_root;
  options.echoDebugPort = false;
  if (!cesim::host::Boot(options)) Fail("boot");
  std::atexit(Stop);
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  if (pid == 0 || !cesim::host::ActAs(pid)) Fail("process");
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  // gif_drm_fuzzer seals its inputs under DeviceKey() too, so the stored value must stay the same
  // key.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security\\NorvaDrm", 0, nullptr, 0, 0, nullptr, &hKey,
                      &disposition) != ERROR_SUCCESS ||
      RegSetValueExW(hKey, u"DeviceKey", 0, REG_BINARY, DeviceKey().data(), DWORD(DeviceKey().size())) !=
          ERROR_SUCCESS)
    Fail("registry");
  RegCloseKey(hKey);
}

std::u16string Put(const char *name, const uint8_t *data, size_t size) {
  return Write(g_root / "f" / name, u"\\f\\" + Widen(name), data, size);
}

std::u16string PutWindows(const char *name, const uint8_t *data, size_t size) {
  return Write(g_root / "Windows" / name, u"\\Windows\\" + Widen(name), data, size);
}

// A single byte is always data, even 0xFF, since a plan takes two.
size_t DataSize(const uint8_t *data, size_t size) { return size >= 2 && data[size - 1] >= 0xF0 ? size - 2 : size; }

bool Arm(const uint8_t *data, size_t *size) {
  if (DataSize(data, *size) == *size) return false;
  const uint8_t plan = data[*size - 1], skip = data[*size - 2];
  *size -= 2;
  // For example, plan 0xF6 has low bits 2 and next bits 1: after skip good reads, two fail.
  const int count = 1 + ((plan >> 2) & 3);
  switch (plan & 3) {
    case 0: cesim::host::FailAllocations(skip, count); break;
    case 1: cesim::host::FailFileReads(skip, count, cesim::host::ReadFault::Short); break;
    case 2: cesim::host::FailFileReads(skip, count, cesim::host::ReadFault::Fail); break;
    default:
      cesim::host::FailAllocations(skip, count);
      cesim::host::FailFileReads(skip, count, cesim::host::ReadFault::Fail);
      break;
  }
  return true;
}

// Clears both kinds because it is not told which Arm chose; Arm itself never passes a count of 0.
void Disarm() {
  cesim::host::FailAllocations(0, 0);
  cesim::host::FailFileReads(0, 0, cesim::host::ReadFault::Short);
}

}  // namespace fuzzdev
