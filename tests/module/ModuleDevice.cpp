/*
 * Gives each test a Windows CE device of its own: a temporary host folder serves as the root, the
 * module and the probe library are copied into it, the simulator boots from it and pimg.exe
 * becomes the current process. The registry helpers go through the device's own API under
 * HKEY_LOCAL_MACHINE, so they work only between SetUp and TearDown. The notice builders recreate
 * the expected lines from the current clock and thread, to be compared with what TakePort
 * collects. TearDown checks that no registry key was left open before it shuts the device down and
 * deletes the folder.
 */
#include "ModuleDevice.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "PeWriter.h"

#include <cesim/registry.h>
#include <msgqueue.h>

namespace fs = std::filesystem;

namespace galvex_test {

// SetUp copies the files to these places, so a new name has to be changed there too.
const std::u16string ModuleDevice::kModule = u"\\Windows\\Galvex.dll";
const std::u16string ModuleDevice::kProbe = u"\\Windows\\DebLogProbe.dll";

std::string Utf8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A surrogate pair is joined into one code point and uses up two units: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate at the very end has no partner and is
    // encoded as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Example: U+00E9 becomes C3 A9, the upper bits 3 in the first byte and the lower six bits
      // 0x29 in the second.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Widens byte by byte, which is correct for ASCII alone; UTF-8 sequences would not be decoded.
std::u16string U16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The value is cut to 32 bits first, so a pointer or handle on a 64-bit host still prints as eight
// digits, as the log lines have it.
std::u16string Hex8(uintptr_t value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%08x", static_cast<unsigned>(static_cast<uint32_t>(value)));
  return U16(buf);
}

std::u16string Dec(unsigned long long value) { return U16(std::to_string(value)); }

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// Low byte first, the UTF-16 order of the log file and of registry text: "A" gives 41 00. No byte
// order mark is added.
std::string FileBytes(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

static void WriteHostFile(const fs::path &p, const std::vector<uint8_t> &bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ModuleDevice::SetUp() {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/galvex-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a null
  // character.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  base_ = buf.data();
  root_ = base_ / "root";
  fs::create_directories(root_ / "Windows");
  fs::copy_file(GALVEX_MODULE_FILE, root_ / "Windows" / "Galvex.dll");
  // The module's resources (its badge icons), built beside it.
  fs::copy_file(fs::path(GALVEX_MODULE_FILE).parent_path() / "Galvex.res", root_ / "Windows" / "Galvex.dll.res");
  fs::copy_file(DEBLOG_PROBE_FILE, root_ / "Windows" / "DebLogProbe.dll");
  WriteProgram(u"\\windows\\pimg.exe", std::string("5.2.1620.0"));

  cesim::host::BootOptions boot;
  boot.root = root_;
  // The notice builders read the clock after the module has printed its lines, so exact
  // comparisons need a clock that does not run on by itself between the two.
  boot.virtualClock = true;
  boot.echoDebugPort = false;
  ASSERT_TRUE(cesim::host::Boot(boot)) << cesim::host::LastBootError();
  // The module creates its DebLogger settings below this key, but it does not start its log when
  // the key is missing.
  CreateKey(u"SOFTWARE\\Norva");
  process_ = StartProgram(u"\\windows\\pimg.exe");
  ASSERT_NE(process_, 0u);
  // Drops the output of booting and starting the program, so a test's first TakePort begins with
  // its own lines.
  cesim::host::ClearDebugOutput();
}

void ModuleDevice::TearDown() {
  // A test may have ended early with simulated failures still switched on. They are cleared first
  // so that they cannot disturb the shutdown.
  cesim::host::FailAllocations(0, 0);
  cesim::host::FailRegistryCalls(cesim::host::RegistryCall::Any, 0, 0);
  // The module opens, reads and closes its keys within one operation: with
  // its windows gone and the module unloaded, no key may be left open.
  EXPECT_EQ(cesim::host::OpenRegistryKeys(), 0u) << "registry keys left open";
  EXPECT_EQ(cesim::host::RegistryKeysClosedAtProcessEnd(), 0u) << "registry keys left open by a process that ended";
  cesim::host::Shutdown();
  cesim::host::ClearDebugOutput();
  // With an error code, a folder that cannot be deleted does not throw. base_ is empty when SetUp
  // failed before making the folder, since TearDown runs even then.
  std::error_code ec;
  if (!base_.empty()) fs::remove_all(base_, ec);
}

// Without a version the image gets no version information at all. With one, the product version
// repeats the four numbers of the file version.
void ModuleDevice::WriteProgram(const std::u16string &devicePath, const std::optional<std::string> &version) {
  cesim::pe::ImageOptions options;
  if (version) {
    cesim::pe::VersionInfo info;
    ASSERT_TRUE(cesim::pe::ParseVersion(*version, info.fileVersion));
    std::copy(info.fileVersion, info.fileVersion + 4, info.productVersion);
    options.version = info;
  }
  // The leading backslash must go: joined to root_, a path starting with a slash would replace it
  // and point outside the device folder. "\windows\pimg.exe" ends up as "Windows/pimg.exe" below
  // the root.
  std::string rel = Utf8(devicePath.substr(1));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Existing folders keep their spelling ("\windows" is the folder "Windows").
  if (rel.rfind("windows/", 0) == 0) rel.replace(0, 7, "Windows");
  WriteHostFile(root_ / rel, cesim::pe::BuildImage(options));
}

// Returns 0 on failure, and the process that was current before stays so.
DWORD ModuleDevice::StartProgram(const std::u16string &devicePath) {
  DWORD pid = cesim::host::CreateProcess(devicePath);
  if (pid != 0) cesim::host::ActAs(pid);
  return pid;
}

std::vector<std::u16string> ModuleDevice::TakePort() { return cesim::host::TakeDebugOutput(); }

// Keeps the lines that start with "[A]", the log's own format, and leaves out the notices, which
// start with a time or a source position.
std::vector<std::u16string> ModuleDevice::LogLines(const std::vector<std::u16string> &port) {
  std::vector<std::u16string> out;
  for (const std::u16string &s : port)
    if (s.rfind(u"[A]", 0) == 0) out.push_back(s);
  return out;
}

std::u16string ModuleDevice::LocalClock() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
  return U16(buf);
}

// The clock and thread id are read at the time of the call, so build the expected text before
// moving the clock or changing the process. The line feed is added even after a message that ends
// in "\r\n".
std::u16string ModuleDevice::RegistryNotice(const std::u16string &message, const std::u16string &program) const {
  return u"[" + LocalClock() + u"][" + program + u".exe][" + Dec(GetCurrentThreadId()) + u"]" + message + u"\n";
}

std::u16string ModuleDevice::DebugNotice(const std::u16string &message, const std::u16string &clock,
                                         const std::u16string &title) const {
  return u"[" + clock + u"][" + title + u".exe][" + Dec(GetCurrentThreadId()) + u"]" + message + u"\n";
}

// Six notices in the order the module writes them: the path, the four values, then the Zone
// subkey.
std::vector<std::u16string> ModuleDevice::FirstRunNotices(const std::u16string &program) const {
  std::vector<std::u16string> out = {RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\", program)};
  for (const char16_t *name : {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"})
    out.push_back(RegistryNotice(u"Succeed to set value of " + std::u16string(name) +
                                     u" in registry key DebLogger\r\n",
                                 program));
  out.push_back(RegistryNotice(u"Succeed to create subkey Zone of DebLogger\r\n", program));
  return out;
}

// Creates the key when it is missing and stores the bytes under the given type without checking
// that they fit, which lets tests write malformed values.
void ModuleDevice::SetRaw(const std::u16string &key, const std::u16string &name, DWORD type,
                          const std::vector<uint8_t> &bytes) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

void ModuleDevice::SetDword(const std::u16string &key, const std::u16string &name, DWORD value) {
  std::vector<uint8_t> b(4);
  // Lowest byte first, as REG_DWORD is stored: 0x1234 becomes 34 12 00 00.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  SetRaw(key, name, REG_DWORD, b);
}

HANDLE ModuleDevice::OpenAutomationReader() {
  SetDword(u"Software\\Norva\\UnitTester\\Lumora", u"AutoTestEnable", 1);
  MSGQUEUEOPTIONS o = {};
  o.dwSize = sizeof(o);
  // Lets the queue be opened while no writer is connected, so a test can set up the reader before
  // the module opens its end. The caller owns the returned handle.
  o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  o.cbMaxMessage = 1024;
  o.bReadAccess = TRUE;
  return CreateMsgQueue(u"NorvaAutoTesting", &o);
}

void ModuleDevice::SetText(const std::u16string &key, const std::u16string &name, const std::u16string &text) {
  // The size of a REG_SZ value includes its terminator, so "1" is stored as the four bytes 31 00
  // 00 00.
  std::string bytes = FileBytes(text + u'\0');
  SetRaw(key, name, REG_SZ, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The result is empty when the key or the value is missing, or when the value is not a four-byte
// REG_DWORD, so callers can tell an absent value from 0.
std::optional<DWORD> ModuleDevice::GetDword(const std::u16string &key, const std::u16string &name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &h) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, value = 0, cb = sizeof(value);
  LONG rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &cb);
  // Closed before the result is looked at, so no early return leaves a key open for TearDown to
  // count.
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || cb != 4) return std::nullopt;
  return value;
}

bool ModuleDevice::KeyExists(const std::u16string &key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// An existing key is just opened and keeps its values.
void ModuleDevice::CreateKey(const std::u16string &key) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

// The result is ignored, so deleting a key that does not exist is fine.
void ModuleDevice::DeleteKey(const std::u16string &key) { RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()); }

void ModuleDevice::CreateLogKeys() {
  // OutputType becomes 1, Severity, the one name starting with S, becomes 3, and the other two
  // become 0.
  for (const char16_t *name : {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"})
    SetDword(u"SOFTWARE\\Norva\\DebLogger", name, std::u16string(name) == u"OutputType" ? 1 : name[0] == u'S' ? 3 : 0);
  for (const char16_t *zone : {u"DebLog", u"Win32", u"DefaultZone", u"Lumora"})
    SetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\" + std::u16string(zone), u"OutputEnable", 1);
}

std::string ModuleDevice::Snapshot(HKEY root) {
  std::string out;
  // The lambda calls itself for each subkey, so it needs a named std::function. A key's values are
  // listed before its subkeys.
  std::function<void(HKEY, const std::string &)> walk = [&](HKEY key, const std::string &path) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD cch = 256, type = 0, cb = 0;
      BYTE data[4096];
      // The call overwrites the size with that of the value it read, so it has to be set again in
      // each round; otherwise a longer value after a short one would not fit.
      cb = sizeof(data);
      if (RegEnumValueW(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
      out += path + " : " + Utf8(name) + " type " + std::to_string(type) + " bytes " + std::to_string(cb) + " [";
      for (DWORD k = 0; k < cb; ++k) out += std::to_string(data[k]) + ",";
      out += "]\n";
    }
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD cch = 256;
      if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out += path + "\\" + Utf8(name) + "\n";
      HKEY sub = nullptr;
      if (RegOpenKeyExW(key, name, 0, 0, &sub) == ERROR_SUCCESS) {
        walk(sub, path + "\\" + Utf8(name));
        RegCloseKey(sub);
      }
    }
  };
  walk(root, "");
  return out;
}

bool ModuleDevice::DeviceFileExists(const std::string &rel) const { return fs::exists(root_ / rel); }

// A file that is missing or cannot be opened gives an empty string. The module buffers its log, so
// unload it before reading the file.
std::string ModuleDevice::ReadDeviceFile(const std::string &rel) const {
  std::ifstream f(root_ / rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace galvex_test
