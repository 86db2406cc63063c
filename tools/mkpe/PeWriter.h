// Writes small 32-bit ARM program files in the PE format of Windows CE, with an
// optional VS_VERSIONINFO resource.  Used by the mkpe tool and by tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cesim::pe {

constexpr uint16_t kMachineArm = 0x01C0;
constexpr uint16_t kMachineThumb = 0x01C2;

struct VersionInfo {
  uint16_t fileVersion[4] = {1, 0, 0, 0};     // major, minor, build, revision
  uint16_t productVersion[4] = {1, 0, 0, 0};
  uint32_t fileType = 1;                      // VFT_APP; 2 for VFT_DLL
  uint16_t language = 0x0409;                 // the StringFileInfo table's language
  uint16_t codePage = 0x04B0;                 // and code page (Unicode)
  // Entries of the string table in order ("FileVersion", "ProductName", ...).
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct ImageOptions {
  uint16_t machine = kMachineThumb;
  bool dll = false;
  std::optional<VersionInfo> version;         // none: the file has no resources
};

// The VS_VERSIONINFO block (what GetFileVersionInfoW copies).
std::vector<uint8_t> BuildVersionBlock(const VersionInfo &info);
// The whole program file.
std::vector<uint8_t> BuildImage(const ImageOptions &options);
// "5.2.1620.0" (one to four numbers of 0..65535; missing ones are 0).
bool ParseVersion(const std::string &text, uint16_t out[4]);

}  // namespace cesim::pe
