// The buffered stream: opening, clamping seeks, the read window with its hit
// rule, large reads, overflow-safe counts, and which calls reach the file
// system or the content-protection library.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "DataDrmFile.h"
#include "MediaDevice.h"

using namespace mediatest;

namespace {

const LONG kLongMax = 0x7FFFFFFF;
const LONG kLongMin = -0x7FFFFFFF - 1;

// Opens a state through the plain functions and closes it at the end.
struct State {
  explicit State(const std::u16string &path) : p(DrmFileOpen(path.c_str(), u"rb")) {}
  ~State() { DrmFileClose(p); }
  DrmFileState *p;
};

}  // namespace

TEST(DataDrmFileOpen, RefusesWhatIsNoReadableFile) {
  CDataDrmFile nullPath;
  EXPECT_FALSE(nullPath.Open(nullptr));
  CDataDrmFile emptyPath;
  EXPECT_FALSE(emptyPath.Open(u""));
  CDataDrmFile missing;
  EXPECT_FALSE(missing.Open(u"\\t\\no such file.gif"));
  CDataDrmFile directory;
  EXPECT_FALSE(directory.Open(u"\\t"));
  EXPECT_EQ(DrmFileOpen(u"\\t", u"rb"), nullptr);
  EXPECT_EQ(DrmFileClose(nullptr), 0);
}

TEST(DataDrmFileOpen, EmptyFileOpensWithSizeZeroAndReadsNothing) {
  for (bool isProtected : {false, true}) {
    SCOPED_TRACE(isProtected ? "protected" : "plain");
    std::u16string path = isProtected ? PutProtectedFile("empty.p", {}) : PutFile("empty", {});
    CDataDrmFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.GetSize(), 0u);
    BYTE b[4];
    EXPECT_EQ(file.Read(b, 1), 0u);
    EXPECT_EQ(file.Read(b, 4), 0u);
    EXPECT_EQ(file.Tell(), 0u);
  }
}

TEST(DataDrmFileSeek, ClampsToTheFileAndNeverFails) {
  std::u16string path = PutFile("seek", RandomBytes(1000, 1));
  struct Case {
    LONG start;
    LONG offset;
    int origin;
    DWORD expected;
  } cases[] = {
      {0, -5, 0, 0},        {0, 1010, 0, 1000},   {0, 300, 0, 300},     {0, kLongMin, 0, 0},
      {0, kLongMax, 0, 1000},
      {500, 20, 1, 520},    {500, -501, 1, 0},    {500, 501, 1, 1000},  {1000, kLongMax, 1, 1000},
      {10, kLongMin, 1, 0},
      {0, 3, 2, 1000},      {0, -3, 2, 997},      {0, -1001, 2, 0},     {0, kLongMin, 2, 0},
      {0, 0, 2, 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " offset " << c.offset << " origin " << c.origin);
    CDataDrmFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    ASSERT_EQ(file.Seek(c.start, 0), 0);
    EXPECT_EQ(file.Seek(c.offset, c.origin), 0);
    EXPECT_EQ(file.Tell(), c.expected);
  }

  // Origin 2 with -3 on a 2-byte file; an unknown origin leaves the position.
  CDataDrmFile small;
  ASSERT_TRUE(small.Open(PutFile("two", {1, 2}).c_str()));
  EXPECT_EQ(small.Seek(-3, 2), 0);
  EXPECT_EQ(small.Tell(), 0u);
  EXPECT_EQ(small.Seek(1, 0), 0);
  EXPECT_NE(small.Seek(0, 7), 0);
  EXPECT_EQ(small.Tell(), 1u);
  State s(path);
  ASSERT_NE(s.p, nullptr);
  s.p->dwPos = 7;
  EXPECT_EQ(DrmFileSeek(s.p, 100, 7), 0);
  EXPECT_EQ(DrmFileTell(s.p), 7u);
}

TEST(DataDrmFileSeek, CostsNoFileSystemCall) {
  std::u16string path = PutFile("seekcost", RandomBytes(50000, 2));
  CDataDrmFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  ResetReadFileCalls();
  for (LONG off = 0; off < 50000; off += 777) file.Seek(off, 0);
  file.Seek(-10, 2);
  file.Seek(20, 1);
  EXPECT_EQ(file.Tell(), 50000u);
  EXPECT_EQ(CountReadFileCalls().module, 0);
  BYTE b;
  EXPECT_EQ(file.Read(&b, 1), 0u);  // at the end
  EXPECT_EQ(CountReadFileCalls().module, 0);
}

TEST(DataDrmFileRead, WindowHitRuleAndLargeReads) {
  const Bytes content = RandomBytes(3 * DRMFILE_BUFFER_SIZE + 100, 3);
  std::u16string path = PutFile("window", content);
  State s(path);
  ASSERT_NE(s.p, nullptr);
  Bytes buf(20000);

  // 10 bytes at 0 fill the window with the first 8192 bytes.
  ResetReadFileCalls();
  ASSERT_EQ(DrmFileRead(buf.data(), 1, 10, s.p), 10u);
  EXPECT_EQ(s.p->dwBufStart, 0u);
  EXPECT_EQ(s.p->dwBufEnd, DWORD(DRMFILE_BUFFER_SIZE));
  EXPECT_EQ(CountReadFileCalls().module, 1);
  EXPECT_EQ(0, memcmp(buf.data(), content.data(), 10));

  // Inside the window: served from it.
  ASSERT_EQ(DrmFileRead(buf.data(), 1, 100, s.p), 100u);
  EXPECT_EQ(CountReadFileCalls().module, 1);

  // A request ending exactly at the window's end refills from the position.
  DWORD pos = DrmFileTell(s.p);
  DWORD toEnd = DRMFILE_BUFFER_SIZE - pos;
  ASSERT_EQ(DrmFileRead(buf.data(), 1, toEnd, s.p), toEnd);
  EXPECT_EQ(CountReadFileCalls().module, 2);
  EXPECT_EQ(s.p->dwBufStart, pos);
  EXPECT_EQ(s.p->dwBufEnd, pos + DRMFILE_BUFFER_SIZE);
  EXPECT_EQ(0, memcmp(buf.data(), content.data() + pos, toEnd));

  // 8192 bytes still go through the window; 8193 go straight to the
  // destination and leave the window alone.
  ASSERT_EQ(DrmFileSeek(s.p, 5000, 0), 0);
  ASSERT_EQ(DrmFileRead(buf.data(), 1, DRMFILE_BUFFER_SIZE, s.p), DWORD(DRMFILE_BUFFER_SIZE));
  EXPECT_EQ(s.p->dwBufStart, 5000u);
  EXPECT_EQ(s.p->dwBufEnd, 5000u + DRMFILE_BUFFER_SIZE);
  EXPECT_EQ(0, memcmp(buf.data(), content.data() + 5000, DRMFILE_BUFFER_SIZE));
  ASSERT_EQ(DrmFileSeek(s.p, 100, 0), 0);
  ASSERT_EQ(DrmFileRead(buf.data(), 1, DRMFILE_BUFFER_SIZE + 1, s.p), DWORD(DRMFILE_BUFFER_SIZE + 1));
  EXPECT_EQ(s.p->dwBufStart, 5000u);
  EXPECT_EQ(s.p->dwBufEnd, 5000u + DRMFILE_BUFFER_SIZE);
  EXPECT_EQ(DrmFileTell(s.p), 100u + DRMFILE_BUFFER_SIZE + 1);
  EXPECT_EQ(0, memcmp(buf.data(), content.data() + 100, DRMFILE_BUFFER_SIZE + 1));

  // Near the end: a read is cut to what is left, then reads give 0.
  const DWORD size = DWORD(content.size());
  ASSERT_EQ(DrmFileSeek(s.p, size - 10, 0), 0);
  EXPECT_EQ(DrmFileRead(buf.data(), 1, 100, s.p), 10u);
  EXPECT_EQ(DrmFileTell(s.p), size);
  EXPECT_EQ(0, memcmp(buf.data(), content.data() + size - 10, 10));
  EXPECT_EQ(DrmFileRead(buf.data(), 1, 100, s.p), 0u);
  EXPECT_EQ(DrmFileRead(buf.data(), 1, 0, s.p), 0u);
  EXPECT_EQ(DrmFileRead(buf.data(), 0, 1, s.p), 0u);
}

// Counts that overflow 32 bits must neither shrink a request to nothing nor
// let it run past the end of the file (and of the destination).
TEST(DataDrmFileRead, CountsDoNotWrapAround) {
  const Bytes content = RandomBytes(100, 4);
  std::u16string path = PutFile("wrap", content);
  State s(path);
  ASSERT_NE(s.p, nullptr);
  Bytes buf(content.size());
  // 0x10000 x 0x10000 is 2^32: 0 in 32 bits.
  EXPECT_EQ(DrmFileRead(buf.data(), 0x10000, 0x10000, s.p), 100u);
  EXPECT_EQ(buf, content);
  // Position 50 plus 0xFFFFFFF0 wraps to 34 in 32 bits, below the size.
  ASSERT_EQ(DrmFileSeek(s.p, 50, 0), 0);
  EXPECT_EQ(DrmFileRead(buf.data(), 1, 0xFFFFFFF0u, s.p), 50u);
  EXPECT_EQ(DrmFileTell(s.p), 100u);
}

// A forward walk of one-byte reads costs one file-system read per window,
// and nothing else reaches the file system or the library.
TEST(DataDrmFileRead, ForwardWalkReadsOncePerWindow) {
  const Bytes content = RandomBytes(100000, 5);
  std::u16string path = PutFile("walk", content);
  CDataDrmFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  ResetReadFileCalls();
  ResetDrmCalls();
  Bytes seen;
  BYTE b;
  while (file.Read(&b, 1) == 1) {
    seen.push_back(b);
    file.Seek(3, 1);
  }
  EXPECT_EQ(seen.size(), (content.size() + 3) / 4);
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], content[4 * i]) << i;
  // The window is refilled when a read would end at its last byte, so each
  // refill moves it on by at most 8191 bytes.
  const long windows = long((content.size() + DRMFILE_BUFFER_SIZE - 2) / (DRMFILE_BUFFER_SIZE - 1));
  EXPECT_LE(CountReadFileCalls().module, windows);
  EXPECT_GE(CountReadFileCalls().module, long(content.size() / DRMFILE_BUFFER_SIZE));
  EXPECT_EQ(CountReadFileCalls().other, 0);
  EXPECT_EQ(DrmCallsTotal(), 0);
}

TEST(DataDrmFileProtected, DecisionAtOpenAndTheCallsEachKindMakes) {
  const Bytes content = RandomBytes(70000, 6);

  // Ordinary file: the protection query, then only system calls.
  ResetDrmCalls();
  ResetReadFileCalls();
  {
    State s(PutFile("plain.bin", content));
    ASSERT_NE(s.p, nullptr);
    EXPECT_FALSE(s.p->bProtected);
    Bytes all(content.size());
    EXPECT_EQ(DrmFileRead(all.data(), 1, DWORD(all.size()), s.p), DWORD(all.size()));
    EXPECT_EQ(all, content);
  }
  EXPECT_EQ(DrmCalls(1), 1);
  EXPECT_EQ(DrmCallsTotal(), 1);
  EXPECT_GT(CountReadFileCalls().module, 0);

  // Protected file: the library's calls only; the module reads nothing itself.
  ResetDrmCalls();
  ResetReadFileCalls();
  {
    State s(PutProtectedFile("protected.bin", content));
    ASSERT_NE(s.p, nullptr);
    EXPECT_TRUE(s.p->bProtected);
    EXPECT_EQ(s.p->dwFileSize, DWORD(content.size()));
    Bytes all(content.size());
    EXPECT_EQ(DrmFileRead(all.data(), 1, DWORD(all.size()), s.p), DWORD(all.size()));
    EXPECT_EQ(all, content);
  }
  EXPECT_EQ(CountReadFileCalls().module, 0);
  EXPECT_EQ(DrmCalls(1), 1);
  EXPECT_EQ(DrmCalls(14), 1);
  EXPECT_EQ(DrmCalls(18), 1);
  EXPECT_EQ(DrmCalls(15), 1);
  EXPECT_EQ(DrmCalls(16), 1);
  EXPECT_EQ(DrmCalls(19), 1);
}

// Random reads and seeks through the stream give the same bytes for the plain
// file and its protected copy, whatever the chunk size of the copy.
TEST(DataDrmFileProtected, RandomAccessMatchesThePlainFile) {
  const Bytes content = RandomBytes(5 * 16384 + 333, 7);
  std::u16string plainPath = PutFile("ra.plain", content);
  for (uint32_t chunk : {4096u, 16384u, 65536u}) {
    SCOPED_TRACE(chunk);
    std::u16string protPath = PutProtectedFile("ra.prot", content, DeviceKey(), chunk);
    CDataDrmFile plain, prot;
    ASSERT_TRUE(plain.Open(plainPath.c_str()));
    ASSERT_TRUE(prot.Open(protPath.c_str()));
    ASSERT_EQ(prot.GetSize(), DWORD(content.size()));
    std::mt19937 rng(chunk);
    Bytes a(20000), b(20000);
    for (int i = 0; i < 400; ++i) {
      LONG off = LONG(rng() % (content.size() + 50));
      DWORD n = (i % 7 == 0) ? 8192 + rng() % 10000 : rng() % 300 + 1;
      int origin = int(rng() % 3);
      LONG arg = origin == 0 ? off : origin == 1 ? off - LONG(plain.Tell()) : off - LONG(content.size());
      plain.Seek(arg, origin);
      prot.Seek(arg, origin);
      ASSERT_EQ(plain.Tell(), prot.Tell());
      DWORD got = plain.Read(a.data(), n);
      ASSERT_EQ(prot.Read(b.data(), n), got);
      ASSERT_EQ(0, memcmp(a.data(), b.data(), got)) << "at " << off << " n " << n;
      if (got > 0) {
        ASSERT_EQ(0, memcmp(a.data(), content.data() + (plain.Tell() - got), got));
      }
    }
  }
}

// A protected file whose content is damaged gives fewer bytes, never other
// bytes; one the library cannot open does not open.
TEST(DataDrmFileProtected, DamagedContentIsNeverDelivered) {
  const Bytes content = RandomBytes(3 * 16384, 8);
  Bytes file = norvadrm::Protect(DeviceKey(), content);
  norvadrm::Header h;
  ASSERT_EQ(norvadrm::ParseHeader(file.data(), &h), norvadrm::Status::kOk);
  file[norvadrm::ChunkOffset(h, 1) + 100] ^= 0x01;  // inside chunk 1
  std::u16string path = PutFile("damaged.prot", file);

  CDataDrmFile stream;
  ASSERT_TRUE(stream.Open(path.c_str()));
  Bytes buf(content.size(), 0xEE);
  // Large read: chunk 0 comes, then the damaged chunk ends it.
  DWORD got = stream.Read(buf.data(), DWORD(buf.size()));
  EXPECT_EQ(got, 16384u);
  EXPECT_EQ(0, memcmp(buf.data(), content.data(), got));
  // Buffered reads inside the damaged chunk give nothing.
  stream.Seek(16384 + 50, 0);
  EXPECT_EQ(stream.Read(buf.data(), 10), 0u);
  EXPECT_EQ(stream.Tell(), 16384u + 50);
  // Chunk 2 is fine.
  stream.Seek(2 * 16384, 0);
  EXPECT_EQ(stream.Read(buf.data(), 100), 100u);
  EXPECT_EQ(0, memcmp(buf.data(), content.data() + 2 * 16384, 100));

  // Another device's copy, and a header the library does not know, do not open.
  CDataDrmFile foreign;
  EXPECT_FALSE(foreign.Open(PutProtectedFile("foreign.prot", content, ForeignKey()).c_str()));
  Bytes future = norvadrm::Protect(DeviceKey(), content);
  future[8] = 2;
  CDataDrmFile unknown;
  EXPECT_FALSE(unknown.Open(PutFile("future.prot", future).c_str()));
}

// The open asks for reading only, shares reading, never creates, and passes
// the file's own attributes masked to read-only, hidden, system, archive and
// normal: for ordinary files to CreateFileW, for protected ones to the library.
TEST(DataDrmFileOpen, OpensForReadingWithTheFilesMaskedAttributes) {
  const Bytes content = RandomBytes(100, 9);
  const std::u16string plain = PutFile("args.plain", content), protectedFile = PutProtectedFile("args.p", content);
  const struct {
    const char *what;
    DWORD extra;    // attributes added to what the device reports (archive, 0x20)
    DWORD flags;    // the flags and attributes of the open
  } cases[] = {
      {"archive", 0, 0x20},
      {"read-only, hidden, system", 0x07, 0x27},
      {"compressed, offline, temporary and a bit of no meaning are left out", 0x800 | 0x1000 | 0x100 | 0x4000, 0x20},
      {"normal", 0x80, 0xA0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AddFileAttributes(c.extra);
    const OpenArguments expected = {GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, c.flags, 0};
    ResetOpens();
    {
      CDataDrmFile file;
      ASSERT_TRUE(file.Open(plain.c_str()));
    }
    EXPECT_EQ(LastFileOpen(), expected);
    EXPECT_TRUE(LastDrmOpen().empty());
    ResetOpens();
    {
      CDataDrmFile file;
      ASSERT_TRUE(file.Open(protectedFile.c_str()));
    }
    EXPECT_EQ(LastDrmOpen(), expected);
    EXPECT_TRUE(LastFileOpen().empty());
  }
  AddFileAttributes(0);
  // The share mode lets others read but not write while the stream is open.
  CDataDrmFile file;
  ASSERT_TRUE(file.Open(plain.c_str()));
  HANDLE writer = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}
