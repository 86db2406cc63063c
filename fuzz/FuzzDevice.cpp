#include "FuzzDevice.h"

#include <cesim/host.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <windows.h>

namespace fs = std::filesystem;

namespace fuzzdev {
namespace {

fs::path g_root;

void Stop() {
  cesim::host::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "fuzz device: %s\n", what);
  std::abort();
}

}  // namespace

const norvadrm::Key &DeviceKey() {
  static const norvadrm::Key key = {0x51, 0x0e, 0xa7, 0x33, 0x9c, 0x02, 0x6d, 0xf4,
                                    0x18, 0xbb, 0x45, 0xe0, 0x7a, 0x91, 0x2c, 0x6f};
  return key;
}

void Start() {
  if (!g_root.empty()) return;
  std::string templ = (fs::temp_directory_path() / "galvex-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) Fail("mkdtemp");
  g_root = templ;
  std::error_code ec;
  fs::create_directories(g_root / "Windows", ec);
  fs::create_directories(g_root / "f", ec);
  fs::copy_file(FUZZ_DRM_LIB, g_root / "Windows" / "NorvaDrmAPI.dll", ec);
  if (ec) Fail("cannot install NorvaDrmAPI.dll");
  cesim::host::BootOptions options;
  options.root = g_root;
  options.echoDebugPort = false;
  if (!cesim::host::Boot(options)) Fail("boot");
  std::atexit(Stop);
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  if (pid == 0 || !cesim::host::ActAs(pid)) Fail("process");
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security\\NorvaDrm", 0, nullptr, 0, 0, nullptr, &hKey,
                      &disposition) != ERROR_SUCCESS ||
      RegSetValueExW(hKey, u"DeviceKey", 0, REG_BINARY, DeviceKey().data(), DWORD(DeviceKey().size())) !=
          ERROR_SUCCESS)
    Fail("registry");
  RegCloseKey(hKey);
}

std::u16string Put(const char *name, const uint8_t *data, size_t size) {
  fs::path host = g_root / "f" / name;
  FILE *f = std::fopen(host.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
    Fail("cannot write the input file");
  std::u16string path = u"\\f\\";
  for (const char *p = name; *p; ++p) path += char16_t(*p);
  return path;
}

}  // namespace fuzzdev
