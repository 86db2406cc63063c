// The device runner: boots the device image, plays the gallery's loading of
// the module and prints the debug port; the device folder persists.
#include <gtest/gtest.h>

#include "CeDeviceRun.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using cedevice_test::Result;

class CeDeviceTest : public cedevice_test::CeDeviceRunTest {
 protected:
  Result Run(const std::vector<std::string> &args) { return CeDeviceRunTest::Run(args, false); }
  std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CeDeviceTest, FirstRunShowsTheNoticesThenTheModulesLines) {
  Result r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  size_t notice = r.out.find("Succeed to create subkey Zone of DebLogger");
  size_t attach = r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n");
  size_t detach = r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n");
  ASSERT_NE(notice, std::string::npos) << r.out;
  ASSERT_NE(attach, std::string::npos) << r.out;
  ASSERT_NE(detach, std::string::npos) << r.out;
  EXPECT_LT(notice, attach);
  EXPECT_LT(attach, detach);
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 4u);

  // The registry persists: a second run creates nothing.
  r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 0u);
  EXPECT_EQ(Count(r.out, "DEB_NORVA_PATH = SOFTWARE\\Norva\\"), 1u);
  EXPECT_EQ(Count(r.out, "[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n"), 1u);

  // --fresh starts over.
  r = Run({"--fresh"});
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 4u);
}

TEST_F(CeDeviceTest, LogFileWithOutputTypeThreeAndFileModeOne) {
  ASSERT_EQ(Run({}).status, 0);
  Result r = Run({"--reg", "HKLM\\SOFTWARE\\Norva\\DebLogger", "OutputType=3", "--reg",
                  "SOFTWARE\\Norva\\DebLogger", "FileMode=dword:1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path log = dir_ / "device" / "root" / "DebLogger" / "pimg.log";
  std::string first = ReadFile(log);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.substr(0, 2), "\xFF\xFE");
  std::string headerTail;
  for (char c : std::string("[pimg.exe][Version : 5.2.1620.0]\r\n")) {
    headerTail += c;
    headerTail += '\0';
  }
  EXPECT_NE(first.find(headerTail), std::string::npos);

  ASSERT_EQ(Run({}).status, 0);
  std::string second = ReadFile(log);
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(0, first.size()), first);
  EXPECT_EQ(Count(second, "\xFF\xFE"), 1u);
  EXPECT_EQ(Count(second, headerTail), 2u);
}

TEST_F(CeDeviceTest, OptionErrors) {
  EXPECT_EQ(Run({"--help"}).status, 0);
  EXPECT_NE(Run({"--no-such-option"}).status, 0);
  EXPECT_NE(Run({"--reg", "SOFTWARE\\Norva", "novalue"}).status, 0);
}

}  // namespace
