// The device's file functions: creation dispositions, reads, writes and seeks,
// share modes, attributes, listings with wildcards, and paths that try to leave
// the device folder.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <thread>

#include "TempDevice.h"

#include <cesim/files.h>

namespace {

using cesim_test::TempDevice;

// The fields add up as 4 bytes of attributes, three times of 8 bytes, three 4-byte words and 260
// two-byte characters: 4 + 24 + 12 + 520 = 560. The name therefore ends the structure. Code that
// reads these fields by offset depends on this, so an added or widened member must fail the build
// here.
static_assert(sizeof(WIN32_FIND_DATAW) == 4 + 3 * 8 + 3 * 4 + 260 * 2, "CE layout of WIN32_FIND_DATAW");
// The sum behind the offset is 4 + 3 * 8 + 2 * 4 = 36: attributes, the three times, then the high
// and low size words. The name starts one 4-byte word later, at 40.
static_assert(offsetof(WIN32_FIND_DATAW, dwOID) == 36, "dwOID follows the sizes");
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 40, "no short name on the device");

// Fixes the arguments that these tests don't vary: no security attributes, normal attributes, no
// template. Nothing runs after CreateFileW, so the last error it set is still there for the caller
// to check.
HANDLE Open(LPCWSTR path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// googletest builds a new fixture object for every TEST_F, so each test starts with an empty
// device folder of its own. The member's destructor shuts the device down and removes the folder,
// also when an ASSERT leaves the test early.
class Files : public ::testing::Test {
 protected:
  TempDevice dev;
};

// One row of the table below: which disposition is used, whether the file is there beforehand, and
// what must come out. For a row where the file neither exists nor opens, sizeAfter is a filler of
// 0, because the test then checks that no file appeared.
struct DispositionCase {
  DWORD disposition;
  bool exists;
  bool opens;
  DWORD error;       // last error after the call
  size_t sizeAfter;  // of the file "abc" (3 bytes) or a new one
};

// Runs each of the five dispositions against a missing and a present 3-byte file.
// ERROR_ALREADY_EXISTS is not a failure here: CREATE_ALWAYS and OPEN_ALWAYS report it together
// with a good handle, and the size tells them apart, 0 after the first and 3 after the second.
TEST_F(Files, CreationDispositions) {
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, 3},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
  };
  for (const DispositionCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // The previous row may have left the file behind, so it goes first, and the row's own flag
    // decides whether it is there. Removing a missing file is not an error for std::filesystem.
    std::filesystem::remove(dev.root() / "f.txt");
    if (c.exists) dev.Write("f.txt", "abc");
    // An arbitrary value that no row expects. The ERROR_SUCCESS rows pass only if a successful
    // open sets the last error to 0 itself, and not if it leaves the old value standing.
    SetLastError(12345);
    HANDLE h = Open(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
    EXPECT_EQ(c.error, GetLastError());
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(c.sizeAfter, GetFileSize(h, nullptr));
      EXPECT_TRUE(CloseHandle(h));
    }
    // The size is checked a second time on the host, after the handle is closed. A refused
    // CREATE_NEW on an existing file must leave its 3 bytes alone, while a refused OPEN_EXISTING
    // or TRUNCATE_EXISTING on a missing file must not create one.
    if (c.opens || c.exists) EXPECT_EQ(c.sizeAfter, std::filesystem::file_size(dev.root() / "f.txt"));
    else EXPECT_FALSE(std::filesystem::exists(dev.root() / "f.txt"));
  }
  // Zero is not one of the five dispositions, so the call is refused as a bad parameter. The next
  // two calls separate a missing parent folder (path not found) from a wildcard in the name
  // (invalid name), although all three fail with the same handle value.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\f.txt", GENERIC_READ, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\missing\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\f*.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
}

TEST_F(Files, NamesIgnoreCaseAndRelativePathsStartAtTheRoot) {
  dev.Write("My Documents/Photo.JPG", "jpeg");
  // Four spellings of one file: lower case, upper case, no leading separator, and forward slashes.
  // The third works because a relative path starts at the device root, there being no current
  // folder to start from.
  for (LPCWSTR path : {u"\\my documents\\photo.jpg", u"\\MY DOCUMENTS\\PHOTO.JPG", u"My Documents\\Photo.JPG",
                       u"/My Documents/Photo.JPG"}) {
    HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    char buf[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string("jpeg"), std::string(buf, got));
    CloseHandle(h);
  }
  // A new file in an existing folder is created in that folder's spelling.
  HANDLE h = Open(u"\\MY DOCUMENTS\\New.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  // Looks for the file on the host under the folder's original spelling. A host that tells cases
  // apart would show a second folder if the device had taken the caller's spelling.
  EXPECT_TRUE(std::filesystem::exists(dev.root() / "My Documents" / "New.txt"));
}

// Follows one handle's position through a 10-byte file. Seek to 4, read 3 (now 7), move on 2 (now
// 9), then 3 back from the end (7 again) and read to the end (10). The expected values depend on
// this order, so an extra read or seek in between changes the later ones.
TEST_F(Files, ReadWriteAndSeek) {
  HANDLE h = Open(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Sets the count to zero here so that the check further down covers just this test's ReadFile
  // calls.
  cesim::host::ResetFileReadCalls();
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(10u, n);
  EXPECT_EQ(10u, GetFileSize(h, nullptr));

  EXPECT_EQ(4u, SetFilePointer(h, 4, nullptr, FILE_BEGIN));
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ("456", std::string(buf, n));
  EXPECT_EQ(9u, SetFilePointer(h, 2, nullptr, FILE_CURRENT));
  EXPECT_EQ(7u, SetFilePointer(h, -3, nullptr, FILE_END));
  ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ("789", std::string(buf, n));
  // At the end: success with nothing read.
  n = 99;
  // The count was set to 99 just before, so a 0 afterwards was stored by the call. A reader
  // recognises the end of the file by success with a count of zero, not by an error.
  EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(0u, n);
  // Before the start: refused, position unchanged.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -11, nullptr, FILE_END));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
  // The refused seek aimed at 10 - 11 = -1. Moving by 0 from the current position reads the
  // position without changing it, and it is still 10.
  EXPECT_EQ(10u, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
  // The three calls are the ones that gave "456", "789" and nothing. The read at the end of the
  // file counts too.
  EXPECT_EQ(3u, cesim::host::FileReadCalls());
  // The method must be begin, current or end (0, 1 or 2), so 7 is a bad parameter, which is a
  // different error from a seek that lands before the start.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, 7));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(12u, SetFilePointer(h, 12, nullptr, FILE_BEGIN));
  // The seek to 12 alone does not lengthen the file. The write does: bytes 10 and 11 become zeros,
  // X lands at 12, and the size is 13.
  ASSERT_TRUE(WriteFile(h, "X", 1, &n, nullptr));
  EXPECT_EQ(13u, GetFileSize(h, nullptr));
  // 64-bit positions through the high part.
  LONG high = 1;
  // With 1 in the high part the position is 4294967296 + 5. The low half is returned and the high
  // half comes back through the pointer. Nothing is written there, so the file keeps its 13 bytes.
  EXPECT_EQ(5u, SetFilePointer(h, 5, &high, FILE_BEGIN));
  EXPECT_EQ(1, high);
  high = 0;
  EXPECT_EQ(0u, SetFilePointer(h, 0, &high, FILE_BEGIN));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  // The length is given explicitly because the expected bytes contain zeros, and a string built
  // from the literal alone would stop at the first one.
  EXPECT_EQ(std::string("0123456789\0\0X", 13), dev.Read("data.bin"));
}

// CopyFileW: the bytes (more than one read's worth) and the read-only mark go
// to the new name; an existing new file fails with bFailIfExists and is
// replaced without; a missing source, a copy onto itself and a read-only
// target fail and leave every file as it was.
TEST_F(Files, CopyFileCopiesBytesAndTheReadOnlyMark) {
  std::string big(200 * 1024 + 17, '\0');
  // The first term repeats every 256 bytes, so a block copied to the wrong place could go
  // unnoticed. The second term breaks that: 65536 bytes further on the first term is the same
  // again, but i / 1000 has grown by 65 or 66.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 1000);
  dev.Write("src.bin", big);
  ASSERT_TRUE(CopyFileW(u"\\src.bin", u"\\copy.bin", TRUE));
  EXPECT_EQ(dev.Read("copy.bin"), big);

  dev.Write("old.txt", "old");
  EXPECT_FALSE(CopyFileW(u"\\src.bin", u"\\old.txt", TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
  EXPECT_EQ(dev.Read("old.txt"), "old");
  // The target is named in another case than the file on the host. Reading it back under the old
  // spelling shows that the existing file was replaced and no second one was made beside it.
  EXPECT_TRUE(CopyFileW(u"\\src.bin", u"\\OLD.TXT", FALSE));
  EXPECT_EQ(dev.Read("old.txt"), big);

  EXPECT_FALSE(CopyFileW(u"\\missing.bin", u"\\new.bin", FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(std::filesystem::exists(dev.root() / "new.bin"));
  // Source and target are one file in two spellings, so comparing the strings would not notice it.
  // The copy must be refused before the target is emptied, or the source would be lost; the check
  // below compares all its bytes.
  EXPECT_FALSE(CopyFileW(u"\\src.bin", u"\\SRC.BIN", FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_EQ(dev.Read("src.bin"), big);

  dev.Write("ro.txt", "read only");
  // Taking away the owner's write permission on the host is what the device reports as the
  // read-only attribute.
  std::filesystem::permissions(dev.root() / "ro.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(CopyFileW(u"\\ro.txt", u"\\ro-copy.txt", TRUE));
  EXPECT_EQ(dev.Read("ro-copy.txt"), "read only");
  EXPECT_TRUE(GetFileAttributesW(u"\\ro-copy.txt") & FILE_ATTRIBUTE_READONLY);
  // bFailIfExists is FALSE here, so it is the read-only mark alone that stops the copy. The mark
  // came from the copy made just above, which shows that it is a real one and not just a reported
  // attribute.
  EXPECT_FALSE(CopyFileW(u"\\src.bin", u"\\ro-copy.txt", FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ(dev.Read("ro-copy.txt"), "read only");
}

// Both handles share reading and writing, so they can be open together and the refusals that
// follow come from the access each was opened with, not from sharing.
TEST_F(Files, AccessOfTheHandleIsEnforced) {
  dev.Write("r.txt", "abc");
  HANDLE r = Open(u"\\r.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE w = Open(u"\\r.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, r);
  ASSERT_NE(INVALID_HANDLE_VALUE, w);
  DWORD n = 0;
  char buf[4];
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(r);
  CloseHandle(w);
  // A read-only file opens for reading only.
  chmod((dev.root() / "r.txt").c_str(), 0444);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\r.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // Asking for read access is not enough to get past the read-only mark: CREATE_ALWAYS would empty
  // the file, which is a change. The plain OPEN_EXISTING for reading at the end still works.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\r.txt", GENERIC_READ, 0, CREATE_ALWAYS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(DeleteFileW(u"\\r.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  r = Open(u"\\r.txt", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, r);
  CloseHandle(r);
}

// Two opens of the same file, one after the other, with access and share mode for each. The last
// member says whether the second may succeed while the first is still open; the first must succeed
// in every row.
struct ShareCase {
  DWORD access1, share1, access2, share2;
  bool second;
};

// The check goes both ways: the second access must be covered by the first share mode, and the
// first access by the second share mode. In the row W, SR then R, SR the new reader is allowed by
// the first handle, but that one writes and the second shares reading only, so it is refused. An
// access of 0 neither asks for anything nor blocks anybody.
TEST_F(Files, ShareModesAmongOpenHandles) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  const ShareCase cases[] = {
      {R, SR, R, SR, true},           {R, 0, R, SR, false},          {R, SR, R, 0, false},
      {R, SR, W, SR, false},          {R, SR | SW, W, SR, true},     {W, SR, R, SR, false},
      {W, SR, R, SR | SW, true},      {W, SR | SW, W, SR | SW, true}, {R | W, SR, R, SR | SW, true},
      {R | W, SR, W, SR | SW, false}, {0, 0, R | W, 0, true},        {R | W, 0, 0, 0, true},
  };
  dev.Write("s.txt", "abc");
  for (const ShareCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    HANDLE a = Open(u"\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, a);
    // The other spelling makes sure that open handles are compared by the file they hold and not
    // by the path text they were opened with.
    HANDLE b = Open(u"\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(c.second, b != INVALID_HANDLE_VALUE);
    if (b == INVALID_HANDLE_VALUE) EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    else CloseHandle(b);
    CloseHandle(a);
  }
  // An open file cannot be deleted; once closed it can.
  HANDLE a = Open(u"\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // Sharing reading does not permit deletion. After the close the first delete works and the next
  // one finds no file, and a missing folder gives its own error.
  EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  CloseHandle(a);
  EXPECT_TRUE(DeleteFileW(u"\\s.txt"));
  EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(DeleteFileW(u"\\nofolder\\s.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST_F(Files, AHandleUsedOverAndOverStillClosesAtOnce) {
  // Threads find the handle they used last without the table; a closing must
  // still end it for every thread at once, and the file must go with it.
  HANDLE h = Open(u"\\busy.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD done = 0;
  // Three writes put the position at 6 and make this handle the one this thread used last, which
  // the test needs for the close further down.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteFile(h, "ab", 2, &done, nullptr));
  DWORD pid = dev.process();
  auto onOtherThread = [&](auto fn) {
    std::thread t([&] {
      // The process a thread acts as is set per thread, so a new thread has to take the device
      // process before it uses that process's handle.
      cesim::host::ActAs(pid);
      fn();
    });
    t.join();
  };
  // both threads now hold it as their last handle
  std::thread keeper([&] {
    cesim::host::ActAs(pid);
    DWORD n = 0;
    // The position belongs to the handle and not to the thread. The other thread finds the end at
    // 6 and writes 2 bytes, and the main thread then reads a position of 8.
    EXPECT_EQ(6u, SetFilePointer(h, 0, nullptr, FILE_END));
    EXPECT_TRUE(WriteFile(h, "cd", 2, &n, nullptr));
  });
  keeper.join();
  EXPECT_EQ(8u, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
  ASSERT_TRUE(CloseHandle(h));
  // This thread used the handle just before closing it, so a lookup it remembers would still name
  // the handle. The write must fail with an invalid handle and must not add a byte, as the length
  // read back below confirms.
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  onOtherThread([&] {
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  });
  // nothing kept the file open: it opens alone at once, with every byte
  HANDLE again = Open(u"\\busy.txt", GENERIC_READ, 0, OPEN_EXISTING);
  // With a share mode of 0 this open succeeds only if no other handle has the file open with any
  // access, so it would fail if a thread still held the closed one.
  ASSERT_NE(INVALID_HANDLE_VALUE, again);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(again, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(std::string("abababcd"), std::string(buf, done));
  CloseHandle(again);
  EXPECT_FALSE(CloseHandle(h));
}

TEST_F(Files, ReadsAcrossTheReadAheadWindowGiveTheFileAsItIs) {
  // Windowed reads of 8 KiB with skips between them, the way a parser walks a
  // file: reads that begin inside a window and end past it, reads at and after
  // the end, and a write by another handle between two reads.
  std::string data(300 * 1024 + 123, '\0');
  // The second term changes every 251 bytes and keeps the 256-byte pattern from repeating exactly,
  // so data served from the wrong offset does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  dev.Write("walk.bin", data);
  HANDLE h = Open(u"\\walk.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::string buf(8192, '\0');
  uint64_t pos = 0;
  const LONG skips[] = {0, 100, 7000, 0, 65000, 1, 8191, 30000, 4096, 0};
  // The limit lies one read beyond the end, so the walk also goes past it. The file has 307323
  // bytes: the read at 301176 gets the last 6147, and the reads at 307324 and 315515 get none.
  for (int round = 0; pos < data.size() + 8192; ++round) {
    pos += skips[round % 10];
    ASSERT_EQ(static_cast<DWORD>(pos), SetFilePointer(h, static_cast<LONG>(pos), nullptr, FILE_BEGIN));
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, &buf[0], 8192, &got, nullptr));
    // The first test comes before the subtraction because the numbers are unsigned: with pos
    // beyond the end, size - pos would wrap round to a huge value and 8192 bytes would be
    // expected.
    const size_t expect = pos >= data.size() ? 0 : std::min<size_t>(8192, data.size() - pos);
    ASSERT_EQ(expect, got) << "at " << pos;
    if (got > 0) {
      ASSERT_EQ(0, data.compare(pos, got, buf, 0, got)) << "at " << pos;
    }
    pos += got;
    if (round == 6) {
      // another handle changes bytes just ahead; the next read must see them
      HANDLE w = Open(u"\\walk.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
      ASSERT_NE(INVALID_HANDLE_VALUE, w);
      SetFilePointer(w, static_cast<LONG>(pos + 10), nullptr, FILE_BEGIN);
      DWORD n = 0;
      ASSERT_TRUE(WriteFile(w, "CHANGED", 7, &n, nullptr));
      data.replace(pos + 10, 7, "CHANGED");
      CloseHandle(w);
    }
  }
  CloseHandle(h);

  // Read straight on (the window grows), in reads that do not line up with
  // it; another handle changes bytes far ahead inside a grown window.
  data.assign(1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  dev.Write("straight.bin", data);
  h = Open(u"\\straight.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  pos = 0;
  for (int round = 0;; ++round) {
    // Three reads take 8192 + 8192 + 5000 = 21384 bytes, which keeps the read boundaries from
    // settling on a multiple of 8192.
    const DWORD want = round % 3 == 2 ? 5000 : 8192;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, &buf[0], want, &got, nullptr));
    // There is no seek in this loop, so the handle's own position has to advance by exactly what
    // was read. At the end the expected count is 0, and that read ends the loop.
    ASSERT_EQ(std::min<size_t>(want, data.size() - pos), got) << "at " << pos;
    ASSERT_EQ(0, data.compare(pos, got, buf, 0, got)) << "at " << pos;
    pos += got;
    if (got == 0) break;
    // After 61 reads the position is 41 * 8192 + 20 * 5000 = 435872, so the change lands at
    // 535872. The loop reaches it some rounds later, by which time an old copy of these bytes may
    // be held for the reader.
    if (round == 60) {
      HANDLE w = Open(u"\\straight.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
      ASSERT_NE(INVALID_HANDLE_VALUE, w);
      SetFilePointer(w, static_cast<LONG>(pos + 100000), nullptr, FILE_BEGIN);
      DWORD n = 0;
      ASSERT_TRUE(WriteFile(w, "CHANGED", 7, &n, nullptr));
      // The expected data is changed together with the file. Without this the later comparison
      // would demand the old bytes.
      data.replace(pos + 100000, 7, "CHANGED");
      CloseHandle(w);
    }
  }
  EXPECT_EQ(data.size(), pos);
  CloseHandle(h);

  // Small reads, kept for reading again: a stream that refills at its last
  // byte, steps back, reads on from a small read into a large one, a small
  // read that runs past a large window's end, and another handle's write
  // between two reads of the same bytes.
  data.assign(70 * 1024 + 5, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 11 + i / 317) & 0xFF);
  dev.Write("small.bin", data);
  h = Open(u"\\small.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // A read at an absolute position. The file has 71685 bytes, so the last steps sit at its end: 5
  // bytes from 71680 reach it exactly, 9 from 71684 give 1, and 10 from 71690 give none.
  struct Step {
    LONG at;
    DWORD want;
  };
  const Step steps[] = {{0, 8},        {0, 3000},     {2999, 1},     {2990, 20},  {2995, 10},
                        {3010, 8192},  {11000, 100},  {11050, 4000}, {67000, 4000}, {70000, 3000},
                        {71000, 100},  {71680, 5},    {71684, 9},    {71690, 10}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    // Every step is done twice from the same position. The second read may be answered from what
    // the first one kept, and it must give the same bytes unless the file has changed in between.
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(static_cast<DWORD>(steps[i].at), SetFilePointer(h, steps[i].at, nullptr, FILE_BEGIN));
      DWORD got = 0;
      ASSERT_TRUE(ReadFile(h, &buf[0], steps[i].want, &got, nullptr));
      const size_t at = static_cast<size_t>(steps[i].at);
      const size_t expect = at >= data.size() ? 0 : std::min<size_t>(steps[i].want, data.size() - at);
      ASSERT_EQ(expect, got) << "at " << at << " step " << i;
      if (got > 0) {
        ASSERT_EQ(0, data.compare(at, got, buf, 0, got)) << "at " << at << " step " << i;
      }
      // Step 4 reads 10 bytes at 2995. Between its two reads the bytes 2997 to 3003 are
      // overwritten through another handle, so the repeated read covers the whole change and fails
      // if it is answered from the kept bytes.
      if (i == 4 && again == 0) {
        HANDLE w = Open(u"\\small.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        ASSERT_NE(INVALID_HANDLE_VALUE, w);
        SetFilePointer(w, steps[i].at + 2, nullptr, FILE_BEGIN);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(w, "CHANGED", 7, &n, nullptr));
        data.replace(static_cast<size_t>(steps[i].at) + 2, 7, "CHANGED");
        CloseHandle(w);
      }
    }
  }
  CloseHandle(h);
  // A fresh handle's first small read, then a large one on from its end.
  h = Open(u"\\small.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // The reads cover bytes 0 to 7 and 8 to 8199. Both lie well inside the file, so the full count
  // is expected and no end-of-file case is mixed in.
  for (DWORD want : {8u, 8192u}) {
    const size_t at = SetFilePointer(h, 0, nullptr, FILE_CURRENT);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, &buf[0], want, &got, nullptr));
    ASSERT_EQ(want, got) << "at " << at;
    ASSERT_EQ(0, data.compare(at, got, buf, 0, got)) << "at " << at;
  }
  CloseHandle(h);
}

TEST_F(Files, HandlesOfAnEndedProcessAreClosed) {
  dev.Write("lock.txt", "abc");
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  // The file is opened while this thread acts as the second process, so the handle belongs to that
  // one. The thread must switch back before the process is ended, as the rest of the test runs as
  // the first.
  ASSERT_TRUE(cesim::host::ActAs(other));
  HANDLE a = Open(u"\\lock.txt", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, a);
  ASSERT_TRUE(cesim::host::ActAs(dev.process()));
  // The refusal proves that the other process really holds the file. Without it the successful
  // open after EndProcess would show nothing.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\lock.txt", GENERIC_READ, 0, OPEN_EXISTING));
  cesim::host::EndProcess(other);
  HANDLE b = Open(u"\\lock.txt", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, b);
  CloseHandle(b);
  EXPECT_FALSE(CloseHandle(a));
}

// Checks what the attribute query gives for folders, plain files, read-only files and missing
// names. A missing last name and a missing folder on the way give different errors, and a folder
// exists for CreateDirectoryW in whatever case it is spelt.
TEST_F(Files, AttributesAndFolders) {
  dev.Write("dir/file.txt", "abc");
  dev.Write("ro.txt", "abc");
  chmod((dev.root() / "ro.txt").c_str(), 0444);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(u"\\DIR"));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(u"\\"));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(u"\\dir\\file.txt"));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), GetFileAttributesW(u"\\ro.txt"));
  EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesW(u"\\dir\\none.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesW(u"\\none\\none.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesW(nullptr));

  EXPECT_TRUE(CreateDirectoryW(u"\\DebLogger", nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(dev.root() / "DebLogger"));
  EXPECT_FALSE(CreateDirectoryW(u"\\deblogger", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // A plain file of that name blocks the new folder just as a folder would. In the next call the
  // parent is missing, and it is not created on the way.
  EXPECT_FALSE(CreateDirectoryW(u"\\dir\\file.txt", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_FALSE(CreateDirectoryW(u"\\a\\b", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  // A folder is not a file.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\dir", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(DeleteFileW(u"\\dir"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

// The first query of a path spells it (and may keep the stat it took then),
// later ones use the remembered spelling: both give the same answer, links
// followed, and a change the host made in between is seen.
TEST_F(Files, AttributesAreTheSameWhenSpeltAfreshAndWhenRemembered) {
  dev.Write("ro.txt", "abc");
  chmod((dev.root() / "ro.txt").c_str(), 0444);
  dev.Write("dir/file.txt", "abc");
  // This file lies beside the device root, not below it. The link to it exists and has a target,
  // so its row expects access denied, whereas the dangling link, whose target would be inside,
  // expects file not found.
  std::ofstream(dev.base() / "outside.txt") << "outside";
  std::filesystem::create_symlink("ro.txt", dev.root() / "toro.txt");
  std::filesystem::create_symlink("dir", dev.root() / "todir");
  std::filesystem::create_symlink("none.txt", dev.root() / "dangling.txt");
  std::filesystem::create_symlink(dev.base() / "outside.txt", dev.root() / "out.txt");
  const DWORD kFile = FILE_ATTRIBUTE_ARCHIVE, kRo = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  const struct {
    LPCWSTR path;
    DWORD attributes;
    DWORD error;  // when the attributes are INVALID_FILE_ATTRIBUTES
  } cases[] = {
      {u"\\ro.txt", kRo, 0},
      {u"\\DIR\\File.TXT", kFile, 0},
      {u"\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
      {u"\\toro.txt", kRo, 0},
      {u"\\todir\\file.txt", kFile, 0},
      {u"\\todir", FILE_ATTRIBUTE_DIRECTORY, 0},
      {u"\\dangling.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {u"\\out.txt", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {u"\\dir\\..\\ro.txt", kRo, 0},
      {u"\\dir\\file.txt\\", kFile, 0},
  };
  // The first round meets each path for the first time and the second finds it remembered. Nothing
  // changes between the rounds, so the same table serves both.
  for (int round = 0; round < 2; ++round)
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "round " << round << " path " << (&c - cases));
      SetLastError(0);
      EXPECT_EQ(c.attributes, GetFileAttributesW(c.path));
      if (c.attributes == INVALID_FILE_ATTRIBUTES) EXPECT_EQ(c.error, GetLastError());
    }
  // The host changes the file after both names were remembered. Just the spelling may be kept, not
  // the attributes: the direct name and the link to it must both lose the read-only mark.
  chmod((dev.root() / "ro.txt").c_str(), 0644);
  EXPECT_EQ(kFile, GetFileAttributesW(u"\\ro.txt"));
  EXPECT_EQ(kFile, GetFileAttributesW(u"\\toro.txt"));
  // A file opened first and queried next: the query sees the host's change.
  dev.Write("later.txt", "abc");
  HANDLE h = Open(u"\\later.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  chmod((dev.root() / "later.txt").c_str(), 0444);
  EXPECT_EQ(kRo, GetFileAttributesW(u"\\later.txt"));
}

// Collects the names a pattern matches, in a set because the order of a listing is not fixed. The
// error is taken right after the first call, before the search itself replaces it. If nothing
// matches, the result is empty and there is no handle to close; otherwise the walk must end with
// ERROR_NO_MORE_FILES.
std::set<std::u16string> List(LPCWSTR pattern, DWORD *error) {
  std::set<std::u16string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern, &fd);
  *error = GetLastError();
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already delivered the first entry, so it is stored before the next one is
  // asked for.
  do names.insert(fd.cFileName);
  while (FindNextFileW(h, &fd));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(h));
  return names;
}

// Matching ignores case, and folders are listed like files. The pattern *.* also matches a name
// without a dot, ? stands for exactly one character (so a?.jpg does not find a.jpg), and the
// entries "." and ".." do not appear. A pattern without a match and a missing folder differ in the
// error.
TEST_F(Files, FindWithWildcards) {
  dev.Write("Pics/a.jpg", "12345");
  dev.Write("Pics/B.JPG", "1");
  dev.Write("Pics/c.gif", "1");
  dev.Write("Pics/readme", "1");
  std::filesystem::create_directories(dev.root() / "Pics" / "Sub.jpg");
  struct Case {
    LPCWSTR pattern;
    std::set<std::u16string> names;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\pics\\*.jpg", {u"a.jpg", u"B.JPG", u"Sub.jpg"}, ERROR_SUCCESS},
      {u"\\PICS\\?.gif", {u"c.gif"}, ERROR_SUCCESS},
      {u"\\Pics\\*", {u"a.jpg", u"B.JPG", u"c.gif", u"readme", u"Sub.jpg"}, ERROR_SUCCESS},
      {u"\\Pics\\*.*", {u"a.jpg", u"B.JPG", u"c.gif", u"readme", u"Sub.jpg"}, ERROR_SUCCESS},
      {u"\\Pics\\b.jpg", {u"B.JPG"}, ERROR_SUCCESS},
      {u"\\Pics\\*.png", {}, ERROR_FILE_NOT_FOUND},
      {u"\\Pics\\a?.jpg", {}, ERROR_FILE_NOT_FOUND},
      {u"\\Nowhere\\*", {}, ERROR_PATH_NOT_FOUND},
      {u"\\Pics\\", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    DWORD err = 0;
    EXPECT_EQ(c.names, List(c.pattern, &err));
    EXPECT_EQ(c.error, err);
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"\\Pics\\a.jpg", &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(5u, fd.nFileSizeLow);
  EXPECT_EQ(0u, fd.nFileSizeHigh);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), fd.dwFileAttributes);
  // File times count 100-nanosecond steps from 1601, and the high word goes up by one about every
  // 429 seconds. A file written now therefore cannot have a zero there, and a zero would mean that
  // the field was not filled.
  EXPECT_NE(0u, fd.ftLastWriteTime.dwHighDateTime);
  EXPECT_TRUE(FindClose(h));
  h = FindFirstFileW(u"\\Pics\\sub.jpg", &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), fd.dwFileAttributes);
  FindClose(h);
  // The search handle ended with the first close, so the second is refused as an invalid handle.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(Files, NothingLeavesTheDeviceFolder) {
  // The file lies in the folder that holds the device root, so the paths below name something that
  // exists on the host. They must fail for leading out, with access denied, and not for being
  // missing.
  std::ofstream(dev.base() / "secret.txt") << "outside";
  std::filesystem::create_symlink(dev.base(), dev.root() / "escape");
  std::filesystem::create_symlink(dev.base() / "secret.txt", dev.root() / "link.txt");
  dev.Write("inside/ok.txt", "ok");
  std::filesystem::create_symlink(dev.root() / "inside", dev.root() / "alias");
  const LPCWSTR paths[] = {u"\\..\\secret.txt", u"\\inside\\..\\..\\secret.txt", u"\\escape\\secret.txt",
                           u"\\link.txt"};
  // Each way out is tried with an open, an attribute query and a delete: two paths with too many
  // parent steps, a link to a folder outside and a link to a file outside.
  for (const LPCWSTR &path : paths) {
    SCOPED_TRACE(testing::Message() << "path " << (&path - paths));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesW(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(DeleteFileW(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  }
  // Here the last name does not exist yet, so a check of that name alone would find no link. The
  // folder on the way is the link that leads out, and the host is checked for a file created
  // there.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\escape\\new.txt", GENERIC_WRITE, 0, CREATE_NEW));
  EXPECT_FALSE(std::filesystem::exists(dev.base() / "new.txt"));
  EXPECT_FALSE(CreateDirectoryW(u"\\escape\\newdir", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // Links that stay inside work and are listed; the others are not listed.
  HANDLE h = Open(u"\\alias\\ok.txt", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  DWORD err = 0;
  // The root holds four entries, but the two links that lead out are left out of the listing.
  EXPECT_EQ((std::set<std::u16string>{u"alias", u"inside"}), List(u"\\*", &err));
  // Reads the outside file on the host to show that the refused opens and deletes did not change
  // or remove it.
  EXPECT_EQ(std::string("outside"), [&] {
    std::ifstream f(dev.base() / "secret.txt");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }());
}

TEST_F(Files, BadInputFailsCleanly) {
  // The count starts at 7 so that the check after the failed read can tell a stored 0 from an
  // untouched variable.
  DWORD n = 7;
  char buf[4];
  HANDLE bogus = reinterpret_cast<HANDLE>(0x12345678);
  EXPECT_FALSE(ReadFile(bogus, buf, 4, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(0u, n);
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buf, 4, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(nullptr, 0, nullptr, FILE_BEGIN));
  EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(bogus, nullptr));
  EXPECT_FALSE(FlushFileBuffers(bogus));
  EXPECT_FALSE(FindNextFileW(bogus, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // An empty path does not stand for the root: it is refused with path not found.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(u"\\*", nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(nullptr, nullptr));
  EXPECT_FALSE(DeleteFileW(nullptr));
  EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));

  HANDLE h = Open(u"\\x.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // A null buffer is refused when bytes are asked for. The write after it passes because it has a
  // length of 0, so no byte of the unset buffer is read and the missing count pointer is accepted.
  EXPECT_FALSE(ReadFile(h, nullptr, 4, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_TRUE(WriteFile(h, buf, 0, nullptr, nullptr));
  OVERLAPPED ov = {};
  // The handle, buffer and length are all good in this call, so the error comes from the
  // OVERLAPPED pointer: reads are done in step with the caller only.
  EXPECT_FALSE(ReadFile(h, buf, 4, &n, &ov));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
  // A long path does not overflow anything; it just is not there.
  const std::u16string longPath = u"\\" + std::u16string(2000, u'a');
  // The path has 2001 characters, far more than the 260 that a find result can hold for a name.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(longPath.c_str(), GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
}

// Uses TEST and not the fixture, because the fixture would boot a device. It also relies on
// earlier tests having shut theirs down, as TempDevice does in its destructor.
TEST(FilesNotBooted, FailWithoutADevice) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\a.txt", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesW(u"\\"));
}

}  // namespace

namespace {

// Reads a host file directly and not through the device, so the tests can see what really reached
// the disk. A file that cannot be opened gives an empty string.
std::string ReadHost(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Returns at most the first 64 bytes, which is enough for the short texts used here. The error is
// taken straight after the open, since the read and the close may replace it, and "<closed>" keeps
// a refused open apart from an empty file.
std::string ReadDevice(LPCWSTR path, DWORD *error) {
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  *error = GetLastError();
  if (h == INVALID_HANDLE_VALUE) return "<closed>";
  char buf[64];
  DWORD n = 0;
  ReadFile(h, buf, sizeof buf, &n, nullptr);
  CloseHandle(h);
  return std::string(buf, n);
}

TEST_F(Files, AFileWithAnotherNameIsNotWrittenThrough) {
  // A hard link planted where the device writes its log: the file outside
  // keeps its bytes, whatever way the device opens it for writing; reading
  // it and replacing the name are still allowed.
  std::ofstream(dev.base() / "outside.txt") << "outside";
  // Writing this file also creates the folder, which has to be there before the hard link can be
  // placed in it.
  dev.Write("DebLogger/x", "");
  std::filesystem::create_hard_link(dev.base() / "outside.txt", dev.root() / "DebLogger" / "pimg.log");
  for (DWORD disposition : {OPEN_ALWAYS, OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SCOPED_TRACE(disposition);
    HANDLE h = Open(u"\\DebLogger\\pimg.log", GENERIC_WRITE, FILE_SHARE_READ, disposition);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Runs only if a refused open succeeded after all. Writing a line then makes the damage
    // visible in the comparison with the outside file below, instead of leaving just a wrong
    // handle value.
    if (h != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      WriteFile(h, "log line\n", 9, &n, nullptr);
      CloseHandle(h);
    }
  }
  // Read access with CREATE_ALWAYS would still cut the shared file to nothing, so the refusal must
  // depend on the disposition as well as on the access.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\DebLogger\\pimg.log", GENERIC_READ, FILE_SHARE_READ, CREATE_ALWAYS));
  EXPECT_EQ("outside", ReadHost(dev.base() / "outside.txt"));
  HANDLE r = Open(u"\\DebLogger\\pimg.log", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, r);
  CloseHandle(r);
  // Deleting takes away this name only; the outside name keeps the bytes. The file created next
  // under the old name has no other name, and so it may be written.
  EXPECT_TRUE(DeleteFileW(u"\\DebLogger\\pimg.log"));
  HANDLE w = Open(u"\\DebLogger\\pimg.log", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, w);
  CloseHandle(w);
  EXPECT_EQ("outside", ReadHost(dev.base() / "outside.txt"));
}

TEST_F(Files, AFolderReplacedByALinkThatLeadsOutIsRefusedAfterItWasUsed) {
  dev.Write("dir/f.txt", "inside");
  std::filesystem::create_directories(dev.base() / "outside");
  std::ofstream(dev.base() / "outside" / "f.txt") << "secret";
  DWORD err = 0;
  // The device uses the path, so its spelling is remembered ...
  ASSERT_EQ("inside", ReadDevice(u"\\DIR\\F.TXT", &err));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(u"\\dir\\f.txt"));
  // ... then the host swaps the folder for a link that leads out.
  std::filesystem::rename(dev.root() / "dir", dev.root() / "old");
  std::filesystem::create_directory_symlink(dev.base() / "outside", dev.root() / "dir");
  EXPECT_EQ("<closed>", ReadDevice(u"\\DIR\\F.TXT", &err));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), err);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"\\dir\\f.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  HANDLE w = Open(u"\\dir\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(INVALID_HANDLE_VALUE, w);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
  EXPECT_FALSE(DeleteFileW(u"\\dir\\f.txt"));
  WIN32_FIND_DATAW fd;
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(u"\\dir\\*", &fd));
  EXPECT_EQ("secret", ReadHost(dev.base() / "outside" / "f.txt"));
  // Spelling a name without regard to case does not look into the folder
  // outside either (an open of it is what inotify reports).
  std::ofstream(dev.base() / "outside" / "Other.txt") << "secret";
  // Non-blocking, so that the read at the end returns an error at once when no event is waiting;
  // otherwise the test would hang exactly when the device behaves well.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch starts after Other.txt has been written, or the test's own opening of that file
  // would be reported as an event.
  ASSERT_GE(::inotify_add_watch(watch, (dev.base() / "outside").c_str(), IN_OPEN | IN_ACCESS), 0);
  // The case differs from the host's name, so finding it would take a listing of the folder. The
  // link must be refused before that listing starts, and the search with a wildcard after it needs
  // the same.
  EXPECT_EQ("<closed>", ReadDevice(u"\\dir\\OTHER.TXT", &err));
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(u"\\Dir\\oth*", &fd));
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0);  // nothing happened there
  ::close(watch);
  // A link to a folder inside is followed, also an absolute one.
  std::filesystem::remove(dev.root() / "dir");
  std::filesystem::create_directory_symlink(dev.root() / "old", dev.root() / "dir");
  EXPECT_EQ("inside", ReadDevice(u"\\dir\\f.txt", &err));
}

// An absolute link inside the device folder is followed by what the device
// folder holds, not by what its host path holds now: with the root swapped
// for a link to another folder, that folder's links choose nothing.
TEST_F(Files, AbsoluteLinksAreFollowedInsideWhateverTheRootsNameLeadsTo) {
  dev.Write("My Documents/x.txt", "mine");
  dev.Write("elsewhere/x.txt", "not this one");
  const std::filesystem::path root = dev.root();
  // The link holds the full host path of a folder in the device. Followed by the host, it would
  // depend on what that path names at the time, and the test changes this below.
  std::filesystem::create_directory_symlink(root / "My Documents", root / "docs");
  DWORD err = 0;
  ASSERT_EQ("mine", ReadDevice(u"\\docs\\x.txt", &err));
  const std::filesystem::path outside = dev.base() / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(root / "elsewhere", outside / "docs");
  // From here the root's old name leads to the outside folder, while the real device folder
  // carries another name. The device must go on using the folder it was booted with: "not this
  // one" would mean that it followed the outside folder's docs link.
  std::filesystem::rename(root, dev.base() / "root.kept");
  std::filesystem::create_directory_symlink(outside, root);
  EXPECT_EQ("mine", ReadDevice(u"\\docs\\x.txt", &err));
  EXPECT_EQ("mine", ReadDevice(u"\\DOCS\\X.TXT", &err));
  // The link has to go before the real folder can take its name back, since a folder cannot be
  // renamed onto a link.
  std::filesystem::remove(root);
  std::filesystem::rename(dev.base() / "root.kept", root);
}

TEST_F(Files, HostNamesThatDecodeAlikeAreNotConfused) {
  // Two names that are not UTF-8 would both read as U+FFFD, the name of a
  // third file; a name with a backslash would read as a folder and a file.
  dev.Write("pics/\xFE", "tiny");
  std::ofstream(dev.base() / "big.bin") << std::string(5000, 'x');
  std::filesystem::create_symlink(dev.base() / "big.bin", dev.root() / "pics" / "\xFF");
  dev.Write("pics/\xEF\xBF\xBD", "replacement");
  dev.Write("pics/x\\y.mp4", "backslash");
  dev.Write("pics/x/y.mp4", "folder");
  // Holds name and size together. The sizes 4, 5000 and 11 differ, so an entry that is listed
  // under U+FFFD but describes one of the other two files would show up.
  std::set<std::pair<std::u16string, DWORD>> seen;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"\\pics\\*", &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  do seen.insert({fd.cFileName, fd.nFileSizeLow});
  while (FindNextFileW(h, &fd));
  FindClose(h);
  // Each listed name is one entry, and opens that entry.
  EXPECT_EQ((std::set<std::pair<std::u16string, DWORD>>{{u"\uFFFD", 11u}, {u"x", 0u}}), seen);
  DWORD err = 0;
  EXPECT_EQ("replacement", ReadDevice(u"\\pics\\\uFFFD", &err));
  EXPECT_EQ("folder", ReadDevice(u"\\pics\\x\\y.mp4", &err));
  // The file in folder x does not match, being one level down. Only the host name that contains a
  // backslash could match this pattern, so finding nothing confirms that it stays hidden.
  h = FindFirstFileW(u"\\pics\\x*.mp4", &fd);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
}

TEST_F(Files, AMappedHostFolderIsReadInPlaceAndNeverWritten) {
  const std::filesystem::path host = dev.base() / "host";
  std::filesystem::create_directories(host / "sub");
  std::ofstream(host / "A.gif") << "GIF89a";
  std::ofstream(dev.base() / "secret.txt") << "secret";
  std::filesystem::create_symlink(dev.base() / "secret.txt", host / "out.txt");
  std::filesystem::create_symlink("A.gif", host / "same.gif");
  std::string why;
  // Refused names and folders: a device name with a separator, a host folder that does not exist,
  // and, after the good call, the same name again in another case.
  EXPECT_FALSE(cesim::host::MapHostFolder(u"a\\b", host, &why));
  EXPECT_FALSE(cesim::host::MapHostFolder(u"Host", dev.base() / "none", &why));
  ASSERT_TRUE(cesim::host::MapHostFolder(u"Host", host, &why)) << why;
  EXPECT_FALSE(cesim::host::MapHostFolder(u"HOST", host, &why));
  DWORD err = 0;
  EXPECT_EQ("GIF89a", ReadDevice(u"\\host\\a.gif", &err));
  EXPECT_EQ("GIF89a", ReadDevice(u"\\Host\\same.gif", &err));
  EXPECT_EQ("<closed>", ReadDevice(u"\\Host\\out.txt", &err));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), err);
  EXPECT_EQ("<closed>", ReadDevice(u"\\Host\\..\\secret.txt", &err));
  // The host file is writable, so the read-only mark comes from the mapping and not from the
  // file's own permissions.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), GetFileAttributesW(u"\\Host\\A.gif"));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(u"\\Host"));
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\Host\\A.gif", GENERIC_WRITE, 0, disposition));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  }
  // Asks for reading only, but CREATE_NEW would still add a file to the host folder. Mapped
  // folders refuse by effect and not just by requested access.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(u"\\Host\\new.txt", GENERIC_READ, 0, CREATE_NEW));
  EXPECT_FALSE(DeleteFileW(u"\\Host\\A.gif"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(CreateDirectoryW(u"\\Host\\new", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(RemoveDirectoryW(u"\\Host\\sub"));
  EXPECT_FALSE(RemoveDirectoryW(u"\\Host"));
  EXPECT_EQ((std::set<std::u16string>{u"A.gif", u"same.gif", u"sub"}), List(u"\\Host\\*", &err));
  EXPECT_EQ("GIF89a", ReadHost(host / "A.gif"));
  EXPECT_TRUE(std::filesystem::exists(host / "sub"));
  EXPECT_FALSE(std::filesystem::exists(host / "new.txt"));
  // A mapping needs a booted device, so the same call that worked before is refused now. The
  // fixture's destructor calls Shutdown once more, which therefore has to be harmless on a device
  // that is already down.
  cesim::host::Shutdown();
  EXPECT_FALSE(cesim::host::MapHostFolder(u"Host", host, &why));
}

TEST_F(Files, AWriteReportedDoneIsSeenByEveryHandleAndReachesTheHostFile) {
  HANDLE w = Open(u"\\log.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, w);
  HANDLE r = Open(u"\\log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, r);
  DWORD n = 0;
  char buf[8192];
  // The reader's window holds the file as it was ...
  ASSERT_TRUE(WriteFile(w, "first ", 6, &n, nullptr));
  // Besides checking the text, this read moves the reader to the end and lets it keep the file's
  // state at 6 bytes, which the later writes make out of date.
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ("first ", std::string(buf, n));
  // ... and later writes of any handle show, also in the sizes.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(WriteFile(w, "line\n", 5, &n, nullptr));
  // 6 + 100 * 5 = 506. The reader must learn the new size although it did not write, and the small
  // writes may still be held back from the host file.
  EXPECT_EQ(506u, GetFileSize(r, nullptr));
  EXPECT_EQ(506u, SetFilePointer(w, 0, nullptr, FILE_END));
  SetFilePointer(r, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(506u, n);
  ASSERT_TRUE(WriteFile(w, "tail", 4, &n, nullptr));
  EXPECT_TRUE(FlushFileBuffers(w));
  // After the flush the host file itself must have 506 + 4 = 510 bytes. The write that follows is
  // not flushed, so the 516 found later got there through CloseHandle.
  EXPECT_EQ(510u, ReadHost(dev.root() / "log.txt").size());
  ASSERT_TRUE(WriteFile(w, "+close", 6, &n, nullptr));
  EXPECT_TRUE(CloseHandle(w));
  EXPECT_EQ(516u, ReadHost(dev.root() / "log.txt").size());
  CloseHandle(r);
  // Shutdown writes what an open handle holds back.
  HANDLE again = Open(u"\\log.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  SetFilePointer(again, 0, nullptr, FILE_END);
  ASSERT_TRUE(WriteFile(again, "!", 1, &n, nullptr));
  // The handle is left open on purpose, so the last byte can reach the host file only through
  // Shutdown. That makes 517 bytes, with "tail+close!" starting at 506.
  cesim::host::Shutdown();
  const std::string text = ReadHost(dev.root() / "log.txt");
  EXPECT_EQ(517u, text.size());
  EXPECT_EQ("first line\n", text.substr(0, 11));
  EXPECT_EQ("tail+close!", text.substr(506));
}

TEST_F(Files, SizesFollowTheDevicesWritesAtOnce) {
  HANDLE w = Open(u"\\big.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  HANDLE r = Open(u"\\big.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, w);
  ASSERT_NE(INVALID_HANDLE_VALUE, r);
  EXPECT_EQ(0u, GetFileSize(r, nullptr));
  // A write too large to hold back, then a cut: the reader's size follows both.
  const std::string block(70000, 'b');
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, block.data(), DWORD(block.size()), &n, nullptr));
  EXPECT_EQ(70000u, GetFileSize(r, nullptr));
  EXPECT_EQ(70000u, SetFilePointer(r, 0, nullptr, FILE_END));
  SetFilePointer(w, 10, nullptr, FILE_BEGIN);
  // Cuts the file at the writer's position, which the seek just before set to 10. The reader
  // stands at 70000, now far beyond the end, and must still report the new size.
  ASSERT_TRUE(SetEndOfFile(w));
  EXPECT_EQ(10u, GetFileSize(r, nullptr));
  CloseHandle(w);
  CloseHandle(r);
}

}  // namespace

namespace {

// What host tools use to look at host files through a device: a copy that
// keeps holes and is bounded; run folders that a killed run left are removed
// by the next.
TEST_F(Files, HostToolsCopyBoundedAndCleanUpAfterKilledRuns) {
  const std::filesystem::path host = dev.base() / "host";
  std::filesystem::create_directories(host);
  std::string why;

  // 3 GiB of which 1 MiB is data: copied as 1 MiB of data; with less room
  // than its data, refused and nothing left.
  const std::filesystem::path big = host / "big\\name.mp4";
  {
    std::ofstream f(big, std::ios::binary);
    f << std::string(1 << 20, 'x');
  }
  // Lengthening the file this way adds a hole: the size becomes 3 GiB, but the host stores little
  // more than the 1 MiB written before. This needs a file system that supports holes.
  std::filesystem::resize_file(big, uint64_t(3) << 30);
  const std::filesystem::path copy = dev.base() / "copy.mp4";
  ASSERT_TRUE(cesim::host::CopyHostFileSparse(big, copy, uint64_t(16) << 20, &why)) << why;
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), uint64_t(3) << 30);
  // st_blocks counts units of 512 bytes. The limit of 8 MiB leaves room for the file system's own
  // rounding and is still far below 3 GiB, so a copy that filled in the holes would fail.
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(8) << 20);
  std::filesystem::remove(copy);
  EXPECT_FALSE(cesim::host::CopyHostFileSparse(big, copy, 4096, &why));
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The device file has no end and its reported size says nothing about that, so the call must
  // give up by itself and leave no partial copy.
  EXPECT_FALSE(cesim::host::CopyHostFileSparse("/dev/zero", copy, 4096, &why));
  EXPECT_FALSE(std::filesystem::exists(copy));

  // A run folder of a process that is gone goes; one of a live process stays.
  pid_t child = ::fork();
  // _exit ends the child without running the test program's exit handlers or flushing its buffers
  // a second time. The parent then waits for it, so its process number no longer belongs to a
  // process, not even a finished one still to be collected.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const char *oldTmp = getenv("TMPDIR");
  // Keeps a copy of the text, because changing the variable can make the pointer from getenv
  // invalid. After that the pointer serves only to tell whether the variable was set.
  const std::string keepTmp = oldTmp ? oldTmp : "";
  const std::filesystem::path tmp = dev.base() / "tmp";
  // The middle part of the folder name is the process number that decides whether it may go. The
  // subfolder makes sure that a folder with contents is removed too. The second folder carries the
  // number of this test's parent, which is still running.
  std::filesystem::create_directories(tmp / ("tool-" + std::to_string(child) + "-abcdef") / "Windows");
  std::filesystem::create_directories(tmp / ("tool-" + std::to_string(::getppid()) + "-abcdef"));
  setenv("TMPDIR", tmp.c_str(), 1);
  std::filesystem::path run = cesim::host::MakeRunFolder("tool", &why);
  // The environment is restored before the first assertion on the result, so a failure does not
  // leave later tests with a temporary folder that has been removed. A variable that was not set
  // is unset again, not made empty.
  if (oldTmp) setenv("TMPDIR", keepTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_FALSE(run.empty()) << why;
  EXPECT_EQ(run.parent_path(), tmp);
  // rfind with a start of 0 can match only at the front, so the result is 0 exactly when the name
  // begins with the tool name and this process's number.
  EXPECT_EQ(run.filename().string().rfind("tool-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp / ("tool-" + std::to_string(child) + "-abcdef")));
  EXPECT_TRUE(std::filesystem::exists(tmp / ("tool-" + std::to_string(::getppid()) + "-abcdef")));
}

}  // namespace
