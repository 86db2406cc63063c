// A fresh emulated device for one test, set up the way the gallery's device is:
// "\windows\pimg.exe" (a program file with the gallery's version), the module
// as "\Windows\Galvex.dll", the test library "\Windows\DebLogProbe.dll", and a
// registry that has the maker's key "SOFTWARE\Norva" and nothing of the log.
// The calling thread acts as the gallery's process.
#pragma once

#include <gtest/gtest.h>

#include <cesim/host.h>
#include <objbase.h>
#include <ocidl.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GalleryHost.h"

namespace galvex_test {

std::string Utf8(const std::u16string &s);
std::u16string U16(const std::string &ascii);
// "0x%08x" of a pointer-sized value, as the module logs handles and addresses.
std::u16string Hex8(uintptr_t value);
std::u16string Dec(unsigned long long value);
std::u16string Repeat(char16_t c, size_t n);
// What the module writes to the debug port when it registers its overlay
// window class at process attach.
const std::u16string kThumbClassRegistered = u"[CVideoThumbWnd::RegisterWndClass] / RegisterClass success  \r\n";
// An export as the function type it has.
template <class Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

// A device library loaded with LoadLibraryW (unloaded at the end of its scope).
class Library {
 public:
  explicit Library(std::u16string path) : path_(std::move(path)) {}
  ~Library() { Unload(); }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  bool Load() {
    if (module_ == nullptr) module_ = LoadLibraryW(path_.c_str());
    return module_ != nullptr;
  }
  bool Unload() {
    if (module_ == nullptr) return false;
    BOOL ok = FreeLibrary(module_);
    module_ = nullptr;
    return ok != FALSE;
  }
  template <class Fn>
  Fn Export(const char16_t *name) const {
    FARPROC p = module_ != nullptr ? GetProcAddressW(module_, name) : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
  }

 private:
  std::u16string path_;
  HMODULE module_ = nullptr;
};

class ModuleDevice : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a program file below the device root (device path, "\" first); with
  // a version it carries a version resource.
  void WriteProgram(const std::u16string &devicePath, const std::optional<std::string> &version);
  // Creates a device process for the program and acts as it.
  DWORD StartProgram(const std::u16string &devicePath);

  // The debug port's outputs since the last call, one per NKDbgPrintfW call.
  std::vector<std::u16string> TakePort();
  // Only the outputs that are log lines ("[A]...").
  static std::vector<std::u16string> LogLines(const std::vector<std::u16string> &port);

  // The notice formats of the log, for the current thread and local time.
  std::u16string RegistryNotice(const std::u16string &message, const std::u16string &program = u"pimg") const;
  std::u16string DebugNotice(const std::u16string &message, const std::u16string &clock,
                             const std::u16string &title = u"pimg") const;
  // The time of day of GetLocalTime as "hh:mm:ss".
  static std::u16string LocalClock();
  // The notices of a first initialisation on a registry without the log's keys.
  std::vector<std::u16string> FirstRunNotices(const std::u16string &program = u"pimg") const;

  // Turns the module's automation channel on ("AutoTestEnable" 1) and opens a
  // reader of its queue "NorvaAutoTesting" (messages up to 1024 bytes, kept
  // when the writer goes); nullptr when the queue cannot be opened.
  static HANDLE OpenAutomationReader();

  // Registry below HKEY_LOCAL_MACHINE.
  static void SetDword(const std::u16string &key, const std::u16string &name, DWORD value);
  static void SetRaw(const std::u16string &key, const std::u16string &name, DWORD type,
                     const std::vector<uint8_t> &bytes);
  static void SetText(const std::u16string &key, const std::u16string &name, const std::u16string &text);
  static std::optional<DWORD> GetDword(const std::u16string &key, const std::u16string &name);
  static bool KeyExists(const std::u16string &key);
  static void CreateKey(const std::u16string &key);
  static void DeleteKey(const std::u16string &key);
  // Every key and value below a root, as text, to compare registry states.
  static std::string Snapshot(HKEY root);
  // The log's keys as a first initialisation leaves them.
  static void CreateLogKeys();

  // Files of the device (paths relative to the root, with '/').
  bool DeviceFileExists(const std::string &rel) const;
  std::string ReadDeviceFile(const std::string &rel) const;
  std::filesystem::path HostPath(const std::string &rel) const { return root_ / rel; }

  static const std::u16string kModule;  // "\Windows\Galvex.dll"
  static const std::u16string kProbe;   // "\Windows\DebLogProbe.dll"

  std::filesystem::path base_, root_;
  DWORD process_ = 0;
};

// The log file's bytes for a text: UTF-16 little-endian, no terminator.
std::string FileBytes(const std::u16string &text);

}  // namespace galvex_test
