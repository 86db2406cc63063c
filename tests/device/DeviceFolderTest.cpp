// Preparing a device folder from an image of the test's own: what a kept
// device has is kept without the image's file being read at all, while the
// program files are always compared with the image's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DeviceFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DeviceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "devicefolder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
    image_ = dir_ / "image";
    device_ = dir_ / "device";
    fs::create_directories(image_ / "root" / "Pictures");
    fs::create_directories(image_ / "root" / "Windows");
    std::ofstream(image_ / "root" / "Pictures" / "a.jpg", std::ios::binary) << "picture";
    std::ofstream(image_ / "root" / "Windows" / "prog.exe", std::ios::binary) << "program";
    std::ofstream(image_ / "registry.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"A\"=dword:00000001\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The image's file replaced by a link that leads nowhere: any read of it fails.
  void MakeUnreadable(const fs::path &p) {
    fs::remove(p);
    fs::create_symlink(dir_ / "nowhere", p);
  }
  fs::path dir_, image_, device_;
};

TEST_F(DeviceFolderTest, AKeptFileIsNotReadFromTheImage) {
  cedevice::PrepareResult r = cedevice::PrepareDeviceFolder(image_, device_, true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Slurp(device_ / "root" / "Pictures" / "a.jpg"), "picture");
  EXPECT_EQ(r.filesWritten, 3);  // two files and the registry

  // The device's picture stays as the device has it; the image's is not read.
  std::ofstream(device_ / "root" / "Pictures" / "a.jpg", std::ios::binary | std::ios::trunc) << "edited";
  MakeUnreadable(image_ / "root" / "Pictures" / "a.jpg");
  r = cedevice::PrepareDeviceFolder(image_, device_, false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.filesWritten, 0);
  EXPECT_EQ(Slurp(device_ / "root" / "Pictures" / "a.jpg"), "edited");

  // A program file is compared with the image's every time, so an image
  // program file that cannot be read is named.
  MakeUnreadable(image_ / "root" / "Windows" / "prog.exe");
  r = cedevice::PrepareDeviceFolder(image_, device_, false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot read the image's " + (image_ / "root" / "Windows" / "prog.exe").string()),
            std::string::npos)
      << r.error;
}

}  // namespace
