// Version resources of program files: what mkpe writes, what
// GetFileVersionInfo*/VerQueryValueW read back, and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "../files/TempDevice.h"
#include "PeWriter.h"
#include "version/peimage.h"

namespace {

using cesim_test::TempDevice;

// Building the string from a range keeps zero bytes, which a binary image is full of and at which
// a C string would end.
std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// With withVersion false the version text is not looked at, so nullptr may be passed. The string
// FileVersion stays 5.2.1620.0 whatever version is asked for; the argument changes just the fixed
// info.
std::vector<uint8_t> Image(const char *version, bool withVersion = true) {
  cesim::pe::ImageOptions o;
  if (withVersion) {
    cesim::pe::VersionInfo v;
    EXPECT_TRUE(cesim::pe::ParseVersion(version, v.fileVersion));
    v.strings = {{u"FileVersion", u"5.2.1620.0"}, {u"ProductName", u"Pictures & Videos"}};
    o.version = v;
  }
  return cesim::pe::BuildImage(o);
}

// Each test gets a fresh device folder. What dev.Write puts at Windows/pimg.exe is read through
// the API as \Windows\pimg.exe.
class Version : public ::testing::Test {
 protected:
  TempDevice dev;
};

TEST_F(Version, FixedInfoAndStringsOfAProgramFile) {
  dev.Write("Windows/pimg.exe", Bytes(Image("5.2.1620.0")));
  // Starts non-zero so that the check for 0 below proves the call wrote to it.
  DWORD handle = 77;
  // The path differs in case from the file written above, so this also covers the case-insensitive
  // lookup.
  DWORD size = GetFileVersionInfoSizeW(u"\\windows\\PIMG.EXE", &handle);
  ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(0u, handle);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"\\windows\\pimg.exe", 0, size, block.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  // The query hands out a pointer into block, not a copy, so block must outlive fixed. The range
  // checks below hold it to that.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), len);
  EXPECT_EQ(static_cast<DWORD>(VS_FFI_SIGNATURE), fixed->dwSignature);
  // Each DWORD packs two parts, the first in the high word: 5.2 becomes 0x00050002, and 1620.0
  // becomes 1620 shifted up by 16.
  EXPECT_EQ(0x00050002u, fixed->dwFileVersionMS);
  EXPECT_EQ((1620u << 16) | 0u, fixed->dwFileVersionLS);
  EXPECT_GE(reinterpret_cast<BYTE *>(fixed), block.data());
  EXPECT_LE(reinterpret_cast<BYTE *>(fixed + 1), block.data() + size);

  WCHAR *text = nullptr;
  // The language key is in lower case here and in upper case in the mkpe test; both spellings must
  // be found.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName", reinterpret_cast<LPVOID *>(&text), &len));
  EXPECT_EQ(std::u16string(u"Pictures & Videos"), std::u16string(text));
  EXPECT_EQ(18u, len);  // characters with the terminator
  DWORD *translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translation), &len));
  EXPECT_EQ(4u, len);
  // The language 0x0409 is in the low word and the code page 0x04B0 in the high word, so the
  // halves stand the other way round than in the key 040904b0.
  EXPECT_EQ(0x04B00409u, *translation);
  LPVOID p = nullptr;
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Missing", &p, &len));
  EXPECT_EQ(nullptr, p);
  EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &p, &len));
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &p, &len));
}

TEST_F(Version, ShortCopyStaysInsideItsBuffer) {
  dev.Write("app.exe", Bytes(Image("1.2.3.4")));
  DWORD size = GetFileVersionInfoSizeW(u"\\app.exe", nullptr);
  ASSERT_GT(size, 200u);
  // The block starts with 6 bytes of lengths and type, then a 32-byte key and 2 bytes of padding,
  // so the 52-byte fixed info runs from 40 to 92. The lengths try a cut in the last byte, on both
  // sides of 92, just before the fixed info, and after the three leading words.
  for (DWORD len : {size - 1, 100u, 92u, 91u, 40u, 6u}) {
    SCOPED_TRACE(len);
    std::vector<BYTE> block(len);  // exactly len bytes, so ASan sees any overrun
    ASSERT_TRUE(GetFileVersionInfoW(u"\\app.exe", 0, len, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT n = 0;
    BOOL ok = VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &n);
    EXPECT_EQ(len >= 92, ok != FALSE);  // the fixed info ends at byte 92
    LPVOID p;
    // The result is ignored, since it depends on where the cut fell; the call is made for the
    // reads it does in a shortened block.
    VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &p, &n);
  }
  // Four bytes cannot hold even the three leading words, so the copy is refused instead of
  // shortened.
  BYTE tiny[4];
  EXPECT_FALSE(GetFileVersionInfoW(u"\\app.exe", 0, sizeof(tiny), tiny));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(Version, FilesWithoutAVersion) {
  dev.Write("plain.exe", Bytes(Image(nullptr, false)));
  dev.Write("text.exe", "This is not a program file.");
  dev.Write("empty.exe", "");
  std::string truncated = Bytes(Image("1.0.0.0"));
  // Enough is left to be recognised as a program file, but the version is gone, hence the same
  // error as for plain.exe and not ERROR_BAD_FORMAT.
  truncated.resize(0x300);
  dev.Write("truncated.exe", truncated);
  struct Case {
    LPCWSTR path;
    DWORD error;
  } cases[] = {
      {u"\\plain.exe", ERROR_RESOURCE_DATA_NOT_FOUND}, {u"\\text.exe", ERROR_BAD_FORMAT},
      {u"\\empty.exe", ERROR_BAD_FORMAT},              {u"\\truncated.exe", ERROR_RESOURCE_DATA_NOT_FOUND},
      {u"\\missing.exe", ERROR_FILE_NOT_FOUND},        {u"\\nofolder\\a.exe", ERROR_PATH_NOT_FOUND},
      {u"\\..\\x.exe", ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // A failing call must also set the handle to 0, so it starts as something else.
    DWORD handle = 5;
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(c.path, &handle));
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_EQ(0u, handle);
    BYTE buf[256];
    EXPECT_FALSE(GetFileVersionInfoW(c.path, 0, sizeof(buf), buf));
  }
}

TEST_F(Version, DamagedFilesNeverReadOutOfBounds) {
  const std::vector<uint8_t> good = Image("9.8.7.6");
  // Every prefix of the file, and files with bytes overwritten by a fixed
  // pseudo-random sequence: each gives a version or an error, nothing else.
  uint32_t seed = 12345;
  // Lengths go up in steps of 7 from 0, so the search also has to cope with an empty buffer.
  for (size_t cut = 0; cut <= good.size(); cut += 7) {
    std::vector<uint8_t> f(good.begin(), good.begin() + cut);
    size_t off = 0, len = 0;
    DWORD err = cesim::pe::FindVersionResource(f.data(), f.size(), &off, &len);
    if (err == ERROR_SUCCESS) {
      EXPECT_LE(off + len, f.size());
    }
  }
  // The seed is fixed, so a failing round comes back with the same bytes on the next run.
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> f = good;
    for (int k = 0; k < 4; ++k) {
      // Unsigned arithmetic wraps at 32 bits, as this generator needs. Its low bits repeat
      // quickly, so the position and the value are taken from higher ones.
      seed = seed * 1103515245u + 12345u;
      size_t at = (seed >> 8) % f.size();
      seed = seed * 1103515245u + 12345u;
      f[at] = static_cast<uint8_t>(seed >> 16);
    }
    size_t off = 0, len = 0;
    if (cesim::pe::FindVersionResource(f.data(), f.size(), &off, &len) != ERROR_SUCCESS) continue;
    // Must stop the test on failure, because the iterators below would otherwise run past the end
    // of f.
    ASSERT_LE(off + len, f.size());
    // A copy of exactly the resource's size makes a read past its end leave the allocation, where
    // ASan sees it, instead of landing in the rest of the file.
    std::vector<uint8_t> block(f.begin() + off, f.begin() + off + len);
    const void *v = nullptr;
    UINT n = 0;
    cesim::pe::QueryVersionValue(block.data(), block.size(), u"\\", &v, &n);
    cesim::pe::QueryVersionValue(block.data(), block.size(), u"\\StringFileInfo\\040904B0\\FileVersion", &v, &n);
    // A pointer equal to the end is accepted, as an empty value may sit there.
    if (v) {
      EXPECT_LE(static_cast<const uint8_t *>(v), block.data() + block.size());
    }
  }
}

TEST_F(Version, OnlyRegularFilesInsideTheDeviceFolderAreRead) {
  // A FIFO, a link to a program file outside, and a folder replaced by a link
  // leading out after its file was seen: no version, and no wait.
  const std::filesystem::path outside = dev.base() / "outside";
  std::filesystem::create_directories(outside);
  std::string image = Bytes(Image("5.2.1620.0"));
  std::ofstream(outside / "pimg.exe", std::ios::binary) << image;
  dev.Write("Apps/pimg.exe", image);
  DWORD handle = 0;
  // Must succeed first: it shows that the image is good, and that the later refusal of the same
  // path comes from the swapped folder.
  ASSERT_GT(GetFileVersionInfoSizeW(u"\\Apps\\pimg.exe", &handle), 0u);
  std::filesystem::rename(dev.root() / "Apps", dev.root() / "Apps.kept");
  std::filesystem::create_symlink(outside, dev.root() / "Apps");
  std::filesystem::create_directories(dev.root() / "Windows");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo((dev.root() / "Windows" / "fifo.exe").c_str(), 0644), 0);
  std::filesystem::create_symlink(outside / "pimg.exe", dev.root() / "Windows" / "out.exe");
  for (LPCWSTR path : {u"\\Apps\\pimg.exe", u"\\Windows\\fifo.exe", u"\\Windows\\out.exe"}) {
    // Clears the code left by the previous path, which would otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(path, &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(Version, MkpeWritesTheDeviceProgramFile) {
  std::filesystem::path out = dev.root() / "Windows" / "pimg.exe";
  std::filesystem::create_directories(out.parent_path());
  std::string cmd = std::string("'") + MKPE_PATH + "' --version 5.2.1620.0 --string 'CompanyName=Norva' --out '" +
                    out.string() + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::string bytes = dev.Read("Windows/pimg.exe");
  ASSERT_GE(bytes.size(), 0x200u);
  uint32_t pe = 0;
  // Offset 0x3C holds the position of the PE signature. The machine follows its 4 bytes; the
  // optional header starts at 24, after the 20-byte file header, and has the subsystem at 68.
  // memcpy avoids unaligned reads.
  std::memcpy(&pe, bytes.data() + 0x3C, 4);
  uint16_t machine = 0, subsystem = 0;
  std::memcpy(&machine, bytes.data() + pe + 4, 2);
  std::memcpy(&subsystem, bytes.data() + pe + 24 + 68, 2);
  // 0x1C2 is Thumb and subsystem 9 is the Windows CE GUI, which mkpe must choose when no machine
  // is given.
  EXPECT_EQ(0x1C2, machine);
  EXPECT_EQ(9, subsystem);

  DWORD size = GetFileVersionInfoSizeW(u"\\Windows\\pimg.exe", nullptr);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"\\Windows\\pimg.exe", 0, size, block.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_EQ(0x00050002u, fixed->dwFileVersionMS);
  // 1620 is 0x654, in the high word.
  EXPECT_EQ(0x06540000u, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  WCHAR *text = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName", reinterpret_cast<LPVOID *>(&text), &len));
  EXPECT_EQ(std::u16string(u"Norva"), std::u16string(text));

  std::string plain = (dev.root() / "plain.exe").string();
  // Leaving out the version is a success for mkpe, while a malformed one must give a non-zero exit
  // status.
  ASSERT_EQ(0, std::system((std::string("'") + MKPE_PATH + "' --no-version --machine arm --out '" + plain + "'").c_str()));
  EXPECT_EQ(0u, GetFileVersionInfoSizeW(u"\\plain.exe", nullptr));
  EXPECT_NE(0, std::system((std::string("'") + MKPE_PATH + "' --version 1.2.x --out /dev/null 2>/dev/null").c_str()));
}

TEST(VersionText, ParseVersion) {
  uint16_t v[4];
  EXPECT_TRUE(cesim::pe::ParseVersion("5.2.1620.0", v));
  EXPECT_EQ(1620, v[2]);
  EXPECT_TRUE(cesim::pe::ParseVersion("7", v));
  EXPECT_EQ(7, v[0]);
  EXPECT_EQ(0, v[3]);
  // Covers empty text, empty parts, a part over the 16-bit limit of 65535, a fifth part, letters
  // and a sign.
  for (const char *bad : {"", "1.", "1..2", "65536", "1.2.3.4.5", "a.b", "-1"}) EXPECT_FALSE(cesim::pe::ParseVersion(bad, v)) << bad;
}

}  // namespace
