// A fresh emulated device in a temporary folder, booted for one test and shut
// down (and removed) after it.  The calling thread acts as "\windows\pimg.exe".
#pragma once

#include <cesim/host.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cesim_test {

class TempDevice {
 public:
  explicit TempDevice(bool boot = true) {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/cesim-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) base_ = buf.data();
    root_ = base_ / "root";
    std::filesystem::create_directories(root_);
    if (boot) Boot();
  }
  ~TempDevice() {
    cesim::host::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  bool Boot() {
    cesim::host::BootOptions o;
    o.root = root_;
    o.registryFile = base_ / "registry.reg";
    o.virtualClock = true;
    o.echoDebugPort = false;
    if (!cesim::host::Boot(o)) return false;
    process_ = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
    return cesim::host::ActAs(process_);
  }
  const std::filesystem::path &root() const { return root_; }
  const std::filesystem::path &base() const { return base_; }
  DWORD process() const { return process_; }
  // Writes a host file below the root (folders are created).
  void Write(const std::string &rel, const std::string &bytes) const {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Read(const std::string &rel) const {
    std::ifstream f(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path base_, root_;
  DWORD process_ = 0;
};

}  // namespace cesim_test
