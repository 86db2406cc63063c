// The content-protection library (NorvaDrmAPI.dll), called through its
// ordinals as the module calls it, and the protected-file format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "MediaDevice.h"
#include "NorvaDrmImport.h"

using namespace mediatest;

namespace {

// Opens through ordinal 14 as the stream does.
HANDLE OpenProtected(const std::u16string &path) {
  return NorvaDrmCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Owns one handle for the length of a scope and keeps the error of the open that made it, so a
// test can check a refusal after further calls have changed the thread's last error.
struct Opened {
  // Members are initialised in the order they are declared, so h must stay declared before error:
  // the open has to run first, and GetLastError directly after it.
  explicit Opened(const std::u16string &path) : h(OpenProtected(path)), error(GetLastError()) {}
  ~Opened() {
    if (h != INVALID_HANDLE_VALUE) NorvaDrmCloseHandle(h);
  }
  HANDLE h;
  DWORD error;
};

// Reads `n` bytes at `pos` through ordinals 16 and 15.
Bytes ReadAt(HANDLE h, DWORD pos, DWORD n, BOOL *ok = nullptr) {
  Bytes buf(n);
  // The odd start value shows up as a wrong length if the library leaves the count unset, because
  // the buffer is resized to it below.
  DWORD got = 0xDEAD;
  // The position must come back unchanged even past the end of the file; the library does not
  // clamp it. EXPECT is used because ASSERT cannot return from a function that has a result.
  EXPECT_EQ(NorvaDrmSetFilePointer(h, LONG(pos), FILE_BEGIN), pos);
  BOOL r = NorvaDrmReadFile(h, buf.data(), n, &got);
  if (ok) *ok = r;
  buf.resize(got);
  return buf;
}

}  // namespace

TEST(NorvaDrmLibrary, ReadsThePlainContentAtAnyPosition) {
  // One byte, then one below, at and one above the 16384-byte chunk, then three full chunks and a
  // last one of 5 bytes.
  for (size_t size : {size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(3 * 16384 + 5)}) {
    SCOPED_TRACE(size);
    const Bytes content = RandomBytes(size, uint32_t(size));
    std::u16string path = PutProtectedFile("rt.drm", content);
    EXPECT_TRUE(NorvaDrmIsProtectedFile(path.c_str()));
    Opened f(path);
    ASSERT_NE(f.h, INVALID_HANDLE_VALUE) << f.error;
    // A nonzero start value proves that the library writes the high half itself.
    DWORD high = 7;
    EXPECT_EQ(NorvaDrmGetFileSize(f.h, &high), DWORD(size));
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(ReadAt(f.h, 0, DWORD(size) + 100), content);
    std::mt19937 rng(static_cast<unsigned>(size));
    for (int i = 0; i < 200; ++i) {
      // pos stays below size, so size - pos is at least 1 and cannot wrap. n runs from 0 to 39999,
      // so a read may be empty, cross several chunks or ask for more than is left.
      DWORD pos = DWORD(rng() % size);
      DWORD n = DWORD(rng() % 40000);
      Bytes got = ReadAt(f.h, pos, n);
      size_t want = std::min<size_t>(n, size - pos);
      ASSERT_EQ(got.size(), want) << pos << " " << n;
      ASSERT_EQ(0, memcmp(got.data(), content.data() + pos, want)) << pos << " " << n;
    }
    // At and past the end: nothing, and no failure.
    BOOL ok = FALSE;
    EXPECT_TRUE(ReadAt(f.h, DWORD(size), 10, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ReadAt(f.h, DWORD(size) + 1000, 10, &ok).empty());
    EXPECT_TRUE(ok);
    // Relative positions; a negative one fails and leaves the position.
    EXPECT_EQ(NorvaDrmSetFilePointer(f.h, -1, FILE_END), DWORD(size - 1));
    // From size - 1, going back by size would land at -1. The move by 0 that follows reports the
    // position without changing it.
    EXPECT_EQ(NorvaDrmSetFilePointer(f.h, -LONG(size), FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(NorvaDrmSetFilePointer(f.h, 0, FILE_CURRENT), DWORD(size - 1));
  }
}

TEST(NorvaDrmLibrary, RefusesFilesItCannotTrust) {
  const Bytes content = RandomBytes(40000, 21);
  const Bytes good = norvadrm::Protect(DeviceKey(), content);
  norvadrm::Header h;
  // Shows that the unchanged file has a valid header, so the refusals below come from what each
  // case alters.
  ASSERT_EQ(norvadrm::ParseHeader(good.data(), &h), norvadrm::Status::kOk);

  struct Case {
    const char *name;
    Bytes file;
    DWORD error;
  };
  // Works on a copy and inverts a single bit, so each such case differs from the good file in one
  // header byte only.
  auto flip = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 0x40;
    return b;
  };
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes longer = good;
  longer.push_back(0);
  Bytes headerOnly(good.begin(), good.begin() + 20);
  // ERROR_BAD_FORMAT is expected where the file is not of a kind the library knows: no signature,
  // another version or chunk size. ERROR_INVALID_DATA is expected where it is recognised but its
  // key, header tag or length does not fit.
  std::vector<Case> cases = {
      {"another device's key", norvadrm::Protect(ForeignKey(), content), ERROR_INVALID_DATA},
      {"version", flip(8), ERROR_BAD_FORMAT},
      {"chunk size", flip(13), ERROR_BAD_FORMAT},
      {"content length", flip(16), ERROR_INVALID_DATA},
      {"nonce", flip(27), ERROR_INVALID_DATA},
      {"header tag", flip(40), ERROR_INVALID_DATA},
      {"truncated", truncated, ERROR_INVALID_DATA},
      {"a byte too many", longer, ERROR_INVALID_DATA},
      {"cut inside the header", headerOnly, ERROR_INVALID_DATA},
      {"not protected", RandomBytes(1000, 22), ERROR_BAD_FORMAT},
      {"empty", Bytes(), ERROR_BAD_FORMAT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Opened f(PutFile("refused.drm", c.file));
    EXPECT_EQ(f.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.error, c.error);
  }
  EXPECT_FALSE(NorvaDrmIsProtectedFile(PutFile("plain.bin", content).c_str()));
  EXPECT_FALSE(NorvaDrmIsProtectedFile(u"\\t\\missing"));

  // No device key: the library fails rather than guess.
  std::u16string path = PutFile("nokey.drm", good);
  SetDeviceKey(nullptr);
  Opened noKey(path);
  // The key goes back before the checks, since the opens below and the other tests need it. noKey
  // already holds its error, so this call cannot disturb it.
  SetDeviceKey(&DeviceKey());
  EXPECT_EQ(noKey.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(noKey.error, DWORD(ERROR_ACCESS_DENIED));

  // Read-only content, existing files only.
  EXPECT_EQ(NorvaDrmCreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The key is back and the file is good, so only the creation mode can cause this refusal.
  EXPECT_EQ(NorvaDrmCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // Unknown handles.
  DWORD got = 5;
  BYTE b;
  // got starts at 5, so the 0 checked next must have been written by the failing read.
  EXPECT_FALSE(NorvaDrmReadFile(reinterpret_cast<HANDLE>(0x1234), &b, 1, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(NorvaDrmCloseHandle(reinterpret_cast<HANDLE>(0x1234)));
}

// Damage inside the content shows when that chunk is read: the read ends with
// the checked bytes before it, and nothing unchecked reaches the buffer.
TEST(NorvaDrmLibrary, DamagedOrMovedChunksEndTheRead) {
  const Bytes content = RandomBytes(4 * 16384, 31);
  const Bytes good = norvadrm::Protect(DeviceKey(), content);
  norvadrm::Header h;
  ASSERT_EQ(norvadrm::ParseHeader(good.data(), &h), norvadrm::Status::kOk);
  // A chunk's full length in the file: its 16384 bytes of ciphertext and the tag behind them.
  const size_t sealed = 16384 + norvadrm::kTagSize;

  Bytes damaged = good;
  damaged[norvadrm::ChunkOffset(h, 2) + 7] ^= 1;
  Bytes badTag = good;
  badTag[norvadrm::ChunkOffset(h, 2) + 16384 + 3] ^= 1;
  Bytes swapped = good;
  // Both chunks move whole, each with its own tag, so neither is altered in itself. The read can
  // only notice if the check also covers a chunk's place in the file.
  std::swap_ranges(swapped.begin() + long(norvadrm::ChunkOffset(h, 1)),
                   swapped.begin() + long(norvadrm::ChunkOffset(h, 1) + sealed),
                   swapped.begin() + long(norvadrm::ChunkOffset(h, 2)));
  // Content length and chunk size are the same as in the good file, so the offsets computed from h
  // hold here too.
  Bytes otherFile = norvadrm::Protect(DeviceKey(), content);  // same key, another nonce
  Bytes spliced = good;
  std::copy(otherFile.begin() + long(norvadrm::ChunkOffset(h, 2)),
            otherFile.begin() + long(norvadrm::ChunkOffset(h, 2) + sealed),
            spliced.begin() + long(norvadrm::ChunkOffset(h, 2)));

  struct Case {
    const char *name;
    // A reference, so the altered files above must outlive this table.
    const Bytes &file;
    DWORD firstBad;  // offset of the first chunk that must not come
  } cases[] = {
      {"changed ciphertext", damaged, 2 * 16384},
      {"changed tag", badTag, 2 * 16384},
      {"chunks swapped", swapped, 1 * 16384},
      {"chunk from another file", spliced, 2 * 16384},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Opened f(PutFile("chunks.drm", c.file));
    ASSERT_NE(f.h, INVALID_HANDLE_VALUE);
    // The filler marks bytes the library has not written; the loop below looks for it in
    // everything behind the delivered part.
    Bytes buf(content.size(), 0xA5);
    DWORD got = 99;
    ASSERT_EQ(NorvaDrmSetFilePointer(f.h, 0, FILE_BEGIN), 0u);
    // One read over all four chunks both fails and delivers. With chunk 2 damaged it returns FALSE
    // while got is 2 * 16384 = 32768, the length of chunks 0 and 1.
    EXPECT_FALSE(NorvaDrmReadFile(f.h, buf.data(), DWORD(buf.size()), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(got, c.firstBad);
    EXPECT_EQ(0, memcmp(buf.data(), content.data(), got));
    for (size_t i = got; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "unchecked byte at " << i;
    // The chunk after the bad ones still reads.
    EXPECT_EQ(ReadAt(f.h, 3 * 16384, 100), Bytes(content.begin() + 3 * 16384, content.begin() + 3 * 16384 + 100));
  }
}

TEST(NorvaDrmFormat, RoundTripAndKeys) {
  // 50001 is no multiple of any chunk size used: 4096 gives 12 full chunks and 849 bytes, 16384
  // gives 3 and 849, and 1 << 20 holds everything in one partial chunk.
  const Bytes content = RandomBytes(50001, 41);
  for (uint32_t chunk : {4096u, 16384u, 1u << 20}) {
    SCOPED_TRACE(chunk);
    Bytes file = norvadrm::Protect(DeviceKey(), content, chunk);
    ASSERT_EQ(file.size(), norvadrm::ProtectedSize(content.size(), chunk));
    // The content does not show in the file.
    EXPECT_EQ(std::search(file.begin(), file.end(), content.begin(), content.begin() + 32), file.end());
    Bytes back;
    EXPECT_EQ(norvadrm::Unprotect(DeviceKey(), file, &back), norvadrm::Status::kOk);
    EXPECT_EQ(back, content);
    // A wrong key has no status of its own and is reported as damage. This call reuses back, so
    // the content has to be compared before it.
    EXPECT_EQ(norvadrm::Unprotect(ForeignKey(), file, &back), norvadrm::Status::kDamaged);
  }
  // Two protections of the same content differ (fresh nonce).
  EXPECT_NE(norvadrm::Protect(DeviceKey(), content), norvadrm::Protect(DeviceKey(), content));
  EXPECT_TRUE(norvadrm::Protect(DeviceKey(), content, 5000).empty());  // not a power of two

  norvadrm::Key key;
  // A space between the digits is accepted. The three refusals below are 31 digits, 34 digits, and
  // the right length with two characters that are not hexadecimal.
  EXPECT_TRUE(norvadrm::ParseKeyHex("3c9107e25a44d81f 6ba02e73c5189d50", &key));
  EXPECT_EQ(key, DeviceKey());
  EXPECT_FALSE(norvadrm::ParseKeyHex("3c9107e25a44d81f6ba02e73c5189d5", &key));
  EXPECT_FALSE(norvadrm::ParseKeyHex("3c9107e25a44d81f6ba02e73c5189d5000", &key));
  EXPECT_FALSE(norvadrm::ParseKeyHex("3c9107e25a44d81f6ba02e73c5189dzz", &key));
}
