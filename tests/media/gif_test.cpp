// The animated GIF test on GIF files built byte by byte, plain and protected,
// and what it costs in file-system reads.
#include <cesim/host.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "GifBuilder.h"
#include "MediaDevice.h"
#include "DataDrmFile.h"
#include "GifDetect.h"
#include "../../galvex/autotest/AutoTestLib.h"

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

struct GifCase {
  const char *name;
  GifBuilder gif;
  BOOL animated;
};

GifBuilder Two() { return GifBuilder().Screen().Image().Image(); }
GifBuilder WithSignature(const char *sig) { return GifBuilder(sig).Screen().Image().Image().Trailer(); }
// The size of a file cut `n` bytes into the data of its image number `image` (0-based).
size_t IntoImageData(GifBuilder prefix, size_t n) { return prefix.size() + 11 + n; }

std::vector<GifCase> Cases() {
  std::vector<GifCase> c = {
      {"single GIF89a", GifBuilder().Screen().Image().Trailer(), 0},
      {"single with graphic control", GifBuilder().Screen().GraphicControl().Image().Trailer(), 0},
      {"single looping", GifBuilder().Screen().Looping().GraphicControl().Image().Trailer(), 0},
      {"two images", Two().Trailer(), 1},
      {"two images GIF87a without colour table", GifBuilder("GIF87a").Screen(false).Image().Image().Trailer(), 1},
      {"two frames with extensions", GifBuilder().Screen().Looping().Comment("x").GraphicControl().Image()
                                         .GraphicControl().Image().Comment("end").Trailer(), 1},
      {"many frames", GifBuilder().Screen().Image().Image().Image().Image().Image().Trailer(), 1},
      {"empty image data", GifBuilder().Screen().Image(0).Image(0).Trailer(), 1},
      {"local colour tables that look like trailers", GifBuilder().Screen().Image(20, true, 7, 0x3B)
                                                           .Image(20, true, 0, 0x3B).Trailer(), 1},
      {"global table full of image introducers", GifBuilder().Screen(true, 7, 0x2C).Image().Trailer(), 0},
      {"one-byte sub-blocks", GifBuilder().Screen().Image(300, false, 0, 0, 1).Image(300, false, 0, 0, 1)
                                  .Trailer(), 1},
      {"GIF88a", WithSignature("GIF88a"), 0},
      {"GIF89b", WithSignature("GIF89b"), 0},
      {"gif89a", WithSignature("gif89a"), 0},
      {"GIF87A", WithSignature("GIF87A"), 0},
      {"HIF89a", WithSignature("HIF89a"), 0},
      {"GIF99a", WithSignature("GIF99a"), 0},
      {"empty file", GifBuilder("").Cut(0), 0},
      {"5-byte file", GifBuilder("GIF89"), 0},
      {"header only", GifBuilder(), 0},
      {"header and screen only", GifBuilder().Screen(), 0},
      {"no trailer after two images", Two(), 1},
      {"cut inside the second image's data", Two().Cut(IntoImageData(GifBuilder().Screen().Image(), 5)), 1},
      {"cut inside the first image's data", Two().Cut(IntoImageData(GifBuilder().Screen(), 5)), 0},
      {"cut after the second image descriptor's introducer", GifBuilder().Screen().Image().Raw({0x2C, 0, 0}), 1},
      {"stray byte right after the header", GifBuilder().Screen().Raw({0x00}).Image().Image().Trailer(), 0},
      {"stray byte between the images", GifBuilder().Screen().Image().Raw({0x99}).Image().Trailer(), 0},
      {"stray byte after two images", Two().Raw({0x99}).Image().Trailer(), 1},
      {"extension cut after two images", Two().Raw({0x21, 0xF9, 0x04, 1, 2}), 1},
  };
  return c;
}

}  // namespace

TEST(IsAnimatedGifFile, ByteBuiltFilesPlainAndProtected) {
  const std::vector<GifCase> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const GifCase &c = cases[i];
    SCOPED_TRACE(c.name);
    std::string base = "case" + std::to_string(i);
    EXPECT_EQ(IsAnimatedGifFile(PutFile(base + ".gif", c.gif.bytes()).c_str()), c.animated);
    EXPECT_EQ(IsAnimatedGifFile(PutProtectedFile(base + ".p.gif", c.gif.bytes()).c_str()), c.animated);
  }
}

TEST(IsAnimatedGifFile, WhatCannotBeReadIsNotAnimated) {
  EXPECT_EQ(IsAnimatedGifFile(u"\\t\\missing.gif"), 0);
  EXPECT_EQ(IsAnimatedGifFile(u"\\t"), 0);
  EXPECT_EQ(IsAnimatedGifFile(u""), 0);
  EXPECT_EQ(IsAnimatedGifFile(nullptr), 0);
  // Protected with another device's key, or without a device key at all.
  const GifBuilder gif = Two().Trailer();
  std::u16string foreign = PutProtectedFile("foreign.gif", gif.bytes(), ForeignKey());
  EXPECT_EQ(IsAnimatedGifFile(foreign.c_str()), 0);
  std::u16string mine = PutProtectedFile("mine.gif", gif.bytes());
  SetDeviceKey(nullptr);
  EXPECT_EQ(IsAnimatedGifFile(mine.c_str()), 0);
  SetDeviceKey(&DeviceKey());
  EXPECT_EQ(IsAnimatedGifFile(mine.c_str()), 1);
}

// The walk goes on past the second image to the trailer, skipping image data
// with seeks, and reads each window of the file once.
TEST(IsAnimatedGifFile, WalksToTheEndWithOneReadPerWindow) {
  GifBuilder gif;
  gif.Screen(true, 7).Image(40).Image(40);
  for (int i = 0; i < 40; ++i) gif.GraphicControl().Image(5000, i % 2 == 0, 7);
  gif.Trailer();
  const size_t size = gif.size();
  std::u16string path = PutFile("long.gif", gif.bytes());
  ResetReadFileCalls();
  EXPECT_EQ(IsAnimatedGifFile(path.c_str()), 1);
  const long reads = CountReadFileCalls().module;
  EXPECT_GE(reads, long(size / DRMFILE_BUFFER_SIZE));  // it did not stop at the second image
  // Each refill moves the window on by at least 8191 bytes; the trailer, the
  // last byte of the window that holds the end of the file, costs one more.
  EXPECT_LE(reads, long((size + DRMFILE_BUFFER_SIZE - 2) / (DRMFILE_BUFFER_SIZE - 1)) + 1);
  EXPECT_EQ(CountReadFileCalls().other, 1);  // the protection query
}

// With the automation channel open, a positive answer publishes the path.
TEST(IsAnimatedGifFile, PublishesThePathOfAnAnimatedFile) {
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Norva\\UnitTester\\Lumora", 0, nullptr, 0, 0, nullptr,
                            &hKey, &disposition),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExW(hKey, u"AutoTestEnable", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
  RegCloseKey(hKey);
  MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 1024, TRUE};
  HANDLE reader = CreateMsgQueue(u"NorvaAutoTesting", &options);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(AutoTestLib::Initialize(u"Lumora"));

  std::u16string animated = PutFile("published.gif", Two().Trailer().bytes());
  std::u16string still = PutFile("still.gif", GifBuilder().Screen().Image().Trailer().bytes());
  EXPECT_EQ(IsAnimatedGifFile(still.c_str()), 0);
  EXPECT_EQ(IsAnimatedGifFile(animated.c_str()), 1);

  StateVarMessage message;
  DWORD got = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(reader, &message, sizeof message, &got, 0, &flags));
  EXPECT_EQ(got, 228u);
  EXPECT_EQ(std::u16string(message.szVarName), u"IsAnimatedGifFile");
  EXPECT_EQ(message.dwVarType, DWORD(STATEVAR_TYPE_TEXT));
  EXPECT_EQ(std::u16string(message.szVarValue), animated);
  EXPECT_FALSE(ReadMsgQueue(reader, &message, sizeof message, &got, 0, &flags));  // nothing for the still one

  AutoTestLib::Deinitialize();
  g_dwAutoTestEnable = 0;
  CloseMsgQueue(reader);
}

// The test as gifcheck runs it: the module's objects in a device library,
// loaded by a process of its own, which resolves the content-protection
// library itself; without that library protected files are simply not GIFs.
TEST(GalvexMediaProbe, RunsTheModuleTestInAProcessOfItsOwn) {
  const GifBuilder gif = Two().Trailer();
  const std::u16string plain = PutFile("probe.gif", gif.bytes());
  const std::u16string prot = PutProtectedFile("probe.p.gif", gif.bytes());
  const fs::path lib = DeviceRoot() / "Windows" / "NorvaDrmAPI.dll";
  const fs::path aside = DeviceRoot() / "NorvaDrmAPI.aside";
  for (bool withLibrary : {true, false}) {
    SCOPED_TRACE(withLibrary ? "with the library" : "without the library");
    if (!withLibrary) fs::rename(lib, aside);
    DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
    ASSERT_TRUE(cesim::host::ActAs(pid));
    HMODULE probe = LoadLibraryW(u"GalvexMediaProbe.dll");
    ASSERT_NE(probe, nullptr);
    auto isAnimated = reinterpret_cast<BOOL (*)(LPCWSTR)>(
        reinterpret_cast<void *>(GetProcAddressW(probe, u"IsAnimatedGifFile")));
    ASSERT_NE(isAnimated, nullptr);
    EXPECT_EQ(isAnimated(plain.c_str()), 1);
    EXPECT_EQ(isAnimated(prot.c_str()), withLibrary ? 1 : 0);
    FreeLibrary(probe);
    cesim::host::ActAs(GalleryProcess());
    cesim::host::EndProcess(pid);
    if (!withLibrary) fs::rename(aside, lib);
  }
}
