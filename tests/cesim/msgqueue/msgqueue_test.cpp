// Point-to-point message queues: options, named queues shared by processes,
// readers and writers, full and empty queues with time-outs, broken queues.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "../files/TempDevice.h"

namespace {

using cesim_test::TempDevice;

// Five 4-byte fields make 20. OptionsAreChecked builds on this number: its rows with 19 and 24 are
// wrong in size alone, and its rows with 20 are wrong in another field.
static_assert(sizeof(MSGQUEUEOPTIONS) == 20, "five DWORDs as on the device");

// The defaults describe a queue without flags, without a limit on the number of messages (0) and
// with messages of up to 64 bytes. The limits count only for the call that makes the queue; a
// later opener of the same name may leave them at the defaults.
MSGQUEUEOPTIONS Options(BOOL read, DWORD flags = 0, DWORD maxMessages = 0, DWORD cbMax = 64) {
  MSGQUEUEOPTIONS o;
  o.dwSize = sizeof(o);
  o.dwFlags = flags;
  o.dwMaxMessages = maxMessages;
  o.cbMaxMessage = cbMax;
  o.bReadAccess = read;
  return o;
}

// Takes the options by value so that the result of Options() can be passed straight in; the
// address handed to CreateMsgQueue is good only during the call. A null name makes an unnamed
// queue.
HANDLE Create(LPCWSTR name, MSGQUEUEOPTIONS o) { return CreateMsgQueue(name, &o); }

// Sends the characters without a terminating zero, so readers must build their string from the
// byte count they get back. With the default time-out 0 a full queue is an immediate failure. The
// cast is there because the call takes a non-const buffer, though it is only read from.
bool Write(HANDLE h, const std::string &s, DWORD timeout = 0, DWORD flags = 0) {
  return WriteMsgQueue(h, const_cast<char *>(s.data()), static_cast<DWORD>(s.size()), timeout, flags) != FALSE;
}

class MsgQueue : public ::testing::Test {
 protected:
  // Each test gets its own fixture and with it its own device. dev.process() is the process to
  // return to after acting as another one.
  TempDevice dev;
};

TEST_F(MsgQueue, OptionsAreChecked) {
  MSGQUEUEOPTIONS o = Options(TRUE);
  struct Case {
    DWORD dwSize, dwFlags, cbMax;
  } bad[] = {{0, 0, 64}, {24, 0, 64}, {19, 0, 64}, {20, 0, 0}, {20, 4, 64}, {20, 0x80000000u, 64}};
  // Each row differs from the valid set {20, 0, 64} in one field. All three fields are assigned on
  // every pass, so nothing carries over from the row before.
  for (const Case &c : bad) {
    SCOPED_TRACE(testing::Message() << c.dwSize << " " << c.dwFlags << " " << c.cbMax);
    o.dwSize = c.dwSize;
    o.dwFlags = c.dwFlags;
    o.cbMaxMessage = c.cbMax;
    EXPECT_EQ(nullptr, CreateMsgQueue(u"q", &o));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  EXPECT_EQ(nullptr, CreateMsgQueue(u"q", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(MsgQueue, NamedQueueIsSharedByProcesses) {
  // The module's automation channel: a writer that allows a broken queue.
  HANDLE w = Create(u"NorvaAutoTesting", Options(FALSE, MSGQUEUE_ALLOW_BROKEN, 0, 1024));
  ASSERT_NE(nullptr, w);
  // The last error tells a new queue from an existing one, since both return a handle. It has to
  // be read before any other call can change it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

  DWORD tester = cesim::host::CreateProcess(u"\\windows\\tester.exe");
  ASSERT_TRUE(cesim::host::ActAs(tester));
  // Opening an existing name: only the size and the access count.
  MSGQUEUEOPTIONS ro = Options(TRUE, 0, 0, 0);
  // A cbMaxMessage of 0 is refused for a new queue, as OptionsAreChecked shows, so success here
  // also proves that the name was found.
  HANDLE r = CreateMsgQueue(u"NorvaAutoTesting", &ro);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  ASSERT_TRUE(cesim::host::ActAs(dev.process()));

  std::vector<unsigned char> record(228);
  // Since 7 is odd, i * 7 modulo 256 does not repeat within 256 bytes: index 36 gives 252, index
  // 37 gives 3. All 228 bytes differ, so a shifted or partly copied record fails the comparison.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(WriteMsgQueue(w, record.data(), 228, 0, 0));

  ASSERT_TRUE(cesim::host::ActAs(tester));
  std::vector<unsigned char> got(1024);
  // flags starts at 99 so that the 0 expected below must have been written by the read.
  DWORD n = 0, flags = 99;
  ASSERT_TRUE(ReadMsgQueue(r, got.data(), 1024, &n, 0, &flags));
  EXPECT_EQ(228u, n);
  EXPECT_EQ(0u, flags);
  EXPECT_EQ(0, std::memcmp(record.data(), got.data(), 228));
  EXPECT_FALSE(ReadMsgQueue(r, got.data(), 1024, &n, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());

  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  ASSERT_TRUE(GetMsgQueueInfo(r, &info));
  // The 1024 comes from the writer that made the queue; the 0 given by the reader changed nothing.
  EXPECT_EQ(1024u, info.cbMaxMessage);
  EXPECT_EQ(1, info.wNumReaders);
  EXPECT_EQ(1, info.wNumWriters);
  // The thread still acts as tester here. Both handles are closed from that process, including w,
  // which was opened by the other one.
  EXPECT_TRUE(CloseMsgQueue(r));
  EXPECT_TRUE(CloseHandle(w));  // CloseHandle closes a queue handle too
  EXPECT_FALSE(CloseMsgQueue(w));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  // With every handle closed the queue is gone: the name makes a new one.
  HANDLE again = Create(u"NorvaAutoTesting", Options(TRUE, 0, 0, 8));
  ASSERT_NE(nullptr, again);
  // ERROR_SUCCESS instead of ERROR_ALREADY_EXISTS is the proof that the old queue, with its limit
  // of 1024 bytes, is gone.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  CloseMsgQueue(again);
}

TEST_F(MsgQueue, BrokenQueues) {
  // No reader and no MSGQUEUE_ALLOW_BROKEN: the write fails.
  HANDLE w = Create(u"strict", Options(FALSE));
  ASSERT_NE(nullptr, w);
  EXPECT_FALSE(Write(w, "hello"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  HANDLE r = Create(u"strict", Options(TRUE));
  // The same write succeeds once a reader has the queue open. The refused one left nothing behind:
  // after a single read the queue is empty, and the next read reports the missing writer.
  EXPECT_TRUE(Write(w, "hello"));
  char buf[64];
  DWORD n = 0, flags = 0;
  EXPECT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  // No writer left: the reader hears of it.
  CloseMsgQueue(w);
  EXPECT_FALSE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  CloseMsgQueue(r);

  // With MSGQUEUE_ALLOW_BROKEN the message waits for a reader.
  w = Create(u"lenient", Options(FALSE, MSGQUEUE_ALLOW_BROKEN));
  EXPECT_TRUE(Write(w, "queued"));
  // The reader passes no flags of its own. That its last read below ends in ERROR_TIMEOUT and not
  // in ERROR_PIPE_NOT_CONNECTED shows that the creator's flag holds for the queue as a whole.
  r = Create(u"lenient", Options(TRUE));
  ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ("queued", std::string(buf, n));
  CloseMsgQueue(w);
  EXPECT_FALSE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  CloseMsgQueue(r);
}

TEST_F(MsgQueue, FullAndEmptyQueuesTimeOut) {
  // The first opener sets the limits: two messages of at most 8 bytes. The writer's default of 64
  // bytes has no effect.
  HANDLE r = Create(u"small", Options(TRUE, 0, 2, 8));
  HANDLE w = Create(u"small", Options(FALSE));
  ASSERT_TRUE(Write(w, "one"));
  ASSERT_TRUE(Write(w, "two"));
  // A write with time-out 0 to a full queue fails at once.
  DWORD before = GetTickCount();
  EXPECT_FALSE(Write(w, "three"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  EXPECT_EQ(before, GetTickCount());
  // A time-out on the device's clock passes as device time.
  EXPECT_FALSE(Write(w, "three", 250));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  // before was taken ahead of the first refused write, so the difference covers both attempts.
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0xEA is 16 +
  // 234 = 250.
  EXPECT_GE(GetTickCount() - before, 250u);

  char buf[8];
  DWORD n = 0, flags = 0;
  EXPECT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ("one", std::string(buf, n));
  // Reading "one" freed one of the two places. The queue now holds "two" and "three", and the two
  // reads that follow take them in that order.
  EXPECT_TRUE(Write(w, "three"));
  EXPECT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ("three", std::string(buf, n));
  before = GetTickCount();
  // The queue is empty but its writer is still open, so the read waits out its 100 ms instead of
  // reporting a broken queue.
  EXPECT_FALSE(ReadMsgQueue(r, buf, sizeof(buf), &n, 100, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  EXPECT_GE(GetTickCount() - before, 100u);
  CloseMsgQueue(r);
  CloseMsgQueue(w);
}

TEST_F(MsgQueue, SizesAndBuffers) {
  HANDLE r = Create(u"sizes", Options(TRUE, 0, 0, 8));
  HANDLE w = Create(u"sizes", Options(FALSE));
  // Nine bytes against a limit of eight. The next write has exactly eight and must pass, which
  // fixes the limit as inclusive.
  EXPECT_FALSE(Write(w, "123456789"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  ASSERT_TRUE(Write(w, "12345678"));
  ASSERT_TRUE(Write(w, "next"));
  // A short buffer gets the start of the message; the message is used up.
  char buf[4] = {};
  DWORD n = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(r, buf, 4, &n, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // n counts the bytes copied, 4, not the 8 of the whole message. The remaining "5678" is lost:
  // the following read returns "next", which just fits the buffer.
  EXPECT_EQ(4u, n);
  EXPECT_EQ("1234", std::string(buf, 4));
  EXPECT_TRUE(ReadMsgQueue(r, buf, 4, &n, 0, &flags));
  EXPECT_EQ("next", std::string(buf, n));

  // Wrong direction, null pointers, bad handles.
  EXPECT_FALSE(ReadMsgQueue(w, buf, 4, &n, 0, &flags));
  // The direction is fixed by bReadAccess when the handle is opened. A handle with the wrong
  // direction is a valid handle, hence ERROR_ACCESS_DENIED and not ERROR_INVALID_HANDLE.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(Write(r, "x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(WriteMsgQueue(w, nullptr, 4, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // Three reads with one fault each: no buffer, no place for the byte count, and a buffer of size
  // zero.
  EXPECT_FALSE(ReadMsgQueue(r, nullptr, 4, &n, 0, &flags));
  EXPECT_FALSE(ReadMsgQueue(r, buf, 4, nullptr, 0, &flags));
  EXPECT_FALSE(ReadMsgQueue(r, buf, 0, &n, 0, &flags));
  HANDLE bogus = reinterpret_cast<HANDLE>(0x4321);
  EXPECT_FALSE(Write(bogus, "x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(ReadMsgQueue(nullptr, buf, 4, &n, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  // A file handle is no queue.
  HANDLE f = CreateFileW(u"\\f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The file is open for writing, so neither a closed handle nor missing access explains the
  // refusal; the kind of object does.
  EXPECT_FALSE(Write(f, "x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(f);
  CloseMsgQueue(r);
  CloseMsgQueue(w);
}

TEST_F(MsgQueue, AlertMessageIsReadFirst) {
  // Room for one message only: "plain" fills the queue, and the alert is then written with
  // time-out 0, which would fail at once if it needed an ordinary place.
  HANDLE r = Create(nullptr, Options(TRUE, 0, 1, 8));
  MSGQUEUEOPTIONS wo = Options(FALSE);
  HANDLE w = OpenMsgQueue(nullptr, r, &wo);  // an unnamed queue is reached through its handle
  ASSERT_NE(nullptr, w);
  ASSERT_TRUE(Write(w, "plain"));
  ASSERT_TRUE(Write(w, "alert", 0, MSGQUEUE_MSGALERT));  // the alert slot is not counted as full
  char buf[8];
  DWORD n = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ("alert", std::string(buf, n));
  EXPECT_EQ(static_cast<DWORD>(MSGQUEUE_MSGALERT), flags);
  ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof(buf), &n, 0, &flags));
  EXPECT_EQ("plain", std::string(buf, n));
  EXPECT_EQ(0u, flags);
  CloseMsgQueue(r);
  CloseMsgQueue(w);
}

TEST_F(MsgQueue, BlockedCallsWakeUp) {
  HANDLE r = Create(u"wake", Options(TRUE, 0, 1, 8));
  HANDLE w = Create(u"wake", Options(FALSE));
  // A reader waiting without time-out gets the message written later.
  std::string got;
  // The thread writes to got by reference, so got may be read only after join(). Either order of
  // the two threads works: r is already open, so a message written before the read starts waits in
  // the queue.
  std::thread reader([&] {
    char buf[8];
    DWORD n = 0, flags = 0;
    if (ReadMsgQueue(r, buf, sizeof(buf), &n, INFINITE, &flags)) got.assign(buf, n);
  });
  ASSERT_TRUE(Write(w, "ping", INFINITE));
  reader.join();
  EXPECT_EQ("ping", got);

  // A writer waiting on a full queue learns that the last reader left.
  ASSERT_TRUE(Write(w, "fill"));
  DWORD error = 0;
  // The last error belongs to the thread that made the call, so it is fetched inside the thread
  // and handed out through error, which is read after join(). "fill" must stay unread, or the
  // blocked write would find room and succeed.
  std::thread writer([&] {
    if (!Write(w, "blocked", INFINITE)) error = GetLastError();
  });
  // If the handle closes before the other thread has begun its write, that write finds no reader
  // and is expected to end with the same error, so the test does not depend on timing.
  CloseMsgQueue(r);
  writer.join();
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), error);
  CloseMsgQueue(w);
}

TEST_F(MsgQueue, QueuesOfAnEndedProcessAreClosed) {
  DWORD tester = cesim::host::CreateProcess(u"\\windows\\tester.exe");
  ASSERT_TRUE(cesim::host::ActAs(tester));
  // The handle belongs to the process the thread acts as. Switching back before w is opened
  // matters: otherwise w would belong to tester as well and end with it.
  HANDLE r = Create(u"ends", Options(TRUE));
  ASSERT_TRUE(cesim::host::ActAs(dev.process()));
  HANDLE w = Create(u"ends", Options(FALSE));
  EXPECT_TRUE(Write(w, "a"));
  cesim::host::EndProcess(tester);
  EXPECT_FALSE(Write(w, "b"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  // Ending the process already closed r, so there is nothing left to close.
  EXPECT_FALSE(CloseMsgQueue(r));
  CloseMsgQueue(w);
}

}  // namespace
