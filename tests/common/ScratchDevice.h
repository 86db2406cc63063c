// A scratch folder of its own for each test, and a device booted on it the
// way the window-manager and control tests use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <cesim/host.h>
#include <cesim/screen.h>

namespace testsupport {

// Makes $TMPDIR/PREFIX-XXXXXX (or /tmp/...); empty when it cannot be made.
inline std::filesystem::path MakeScratchFolder(const std::string &prefix) {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::filesystem::path(buf.data());
}

// Boots a QVGA device on base/root (virtual clock, the debug port kept off the
// terminal) and acts as the gallery's process ("\windows\pimg.exe").  The
// process's identifier, or 0 when the device did not boot or the process did
// not start.
inline DWORD BootAsGallery(const std::filesystem::path &base) {
  std::filesystem::create_directories(base / "root");
  cesim::host::BootOptions o;
  o.root = base / "root";
  o.virtualClock = true;
  o.echoDebugPort = false;
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
  if (!cesim::host::Boot(o)) return 0;
  DWORD process = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  return process && cesim::host::ActAs(process) ? process : 0;
}

// Shuts the device down and removes the scratch folder.
inline void ShutdownAndRemove(const std::filesystem::path &base) {
  cesim::host::Shutdown();
  std::error_code ec;
  if (!base.empty()) std::filesystem::remove_all(base, ec);
}

}  // namespace testsupport
