// A booted temporary device whose calling thread acts as "\windows\pimg.exe",
// with helpers to put program files into it and to register test programs.
#pragma once

#include <gtest/gtest.h>

#include <cesim/programs.h>

#include <string>

#include "PeWriter.h"
#include "TempDevice.h"

namespace shell_test {

inline std::string Utf8(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class ShellDevice : public ::testing::Test {
 protected:
  // A program file (PE) below the root; rel uses '/'.
  void WriteProgramFile(const std::string &rel) {
    cesim::pe::ImageOptions options;
    std::vector<uint8_t> image = cesim::pe::BuildImage(options);
    device_.Write(rel, std::string(image.begin(), image.end()));
  }
  void TearDown() override {
    cesim::host::Shutdown();
    for (const std::u16string &p : registered_) cesim::host::UnregisterProgram(p);
  }
  void Register(const std::u16string &path, cesim::host::ProgramMain main) {
    cesim::host::RegisterProgram(path, std::move(main));
    registered_.push_back(path);
  }

  cesim_test::TempDevice device_;
  std::vector<std::u16string> registered_;
};

}  // namespace shell_test
