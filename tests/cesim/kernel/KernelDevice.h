// A freshly booted device in its own temporary folder, for one test.
#pragma once

#include "cesim/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class KernelDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cesim-kernel-XXXXXX").string();
    char *made = mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr);
    dir_ = made;
    root_ = dir_ / "root";
    std::filesystem::create_directories(root_);
    regFile_ = dir_ / "registry.reg";
  }

  void TearDown() override {
    cesim::host::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Boots on the test's folder; the registry file is used when it exists.
  bool Boot(bool virtualClock = true) {
    cesim::host::BootOptions o;
    o.root = root_;
    o.registryFile = regFile_;
    o.virtualClock = virtualClock;
    o.echoDebugPort = false;
    return cesim::host::Boot(o);
  }

  void WriteRegFile(const std::string &bytes) {
    std::ofstream(regFile_, std::ios::binary) << bytes;
  }

  std::string ReadRegFile() {
    std::ifstream in(regFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_, root_, regFile_;
};
