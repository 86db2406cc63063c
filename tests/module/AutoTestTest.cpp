// The automation state channel: enabling from the registry, the queue and the
// exact 228-byte records a reader receives.
#include <msgqueue.h>

#include <cstring>
#include <functional>

#include "ModuleDevice.h"

namespace galvex_test {
namespace {

typedef BOOL (*InitializeFn)(LPCWSTR);
typedef BOOL (*WriteIntFn)(LPCWSTR, int);
typedef BOOL (*WriteTextFn)(LPCWSTR, LPCWSTR);
typedef BOOL (*DeinitializeFn)();
typedef DWORD (*EnableFn)();

// The last part is the application name handed to init_, so these values count only for calls that
// pass Lumora.
const std::u16string kUnitTester = u"Software\\Norva\\UnitTester\\Lumora";

// The record as a reader sees it: name at 0 (48 characters), type at 96, value at 100.
std::vector<uint8_t> Record(const std::u16string &name, DWORD type, const std::vector<uint8_t> &value) {
  // The size is 96 + 4 + 128 bytes. The zero fill supplies the terminators and the padding, so
  // comparing a whole record also checks that its unused bytes are zero.
  std::vector<uint8_t> r(228, 0);
  for (size_t i = 0; i < name.size(); ++i) {
    // Low byte first: u'V' (0x56) becomes 56 00.
    r[2 * i] = static_cast<uint8_t>(name[i]);
    r[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  for (int i = 0; i < 4; ++i) r[96 + i] = static_cast<uint8_t>(type >> (8 * i));
  // Nothing here checks the room: a value may have at most 128 bytes and a name at most 48
  // characters, or the next field is overwritten.
  std::copy(value.begin(), value.end(), r.begin() + 100);
  return r;
}
std::vector<uint8_t> IntValue(int32_t v) {
  std::vector<uint8_t> b(4);
  // The cast to unsigned keeps the sign bits in a plain shift: -2 is 0xFFFFFFFE and gives FE FF FF
  // FF.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return b;
}
std::vector<uint8_t> TextValue(const std::u16string &s) {
  std::string bytes = FileBytes(s);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Drives the channel through the probe library's exports and watches it from two sides: the debug
// port, emptied by TakePort, and the message queue, read through reader_. A test sets the registry
// before init_, because the value is read there, and takes the port's lines before it expects an
// exact list.
class AutoTestTest : public ModuleDevice {
 protected:
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
    ASSERT_TRUE(probe_.Load());
    init_ = probe_.Export<InitializeFn>(u"ProbeAutoTestInitialize");
    writeInt_ = probe_.Export<WriteIntFn>(u"ProbeWriteStateInt");
    writeText_ = probe_.Export<WriteTextFn>(u"ProbeWriteStateText");
    deinit_ = probe_.Export<DeinitializeFn>(u"ProbeAutoTestDeinitialize");
    enable_ = probe_.Export<EnableFn>(u"ProbeAutoTestEnable");
    // A missing export ends the test here, before its null pointer could be called.
    ASSERT_TRUE(init_ && writeInt_ && writeText_ && deinit_ && enable_);
    // Drops the lines from loading, so that each test's expected lists start from an empty port.
    TakePort();
  }
  void TearDown() override {
    // Null in tests that open no reader.
    if (reader_ != nullptr) CloseMsgQueue(reader_);
    probe_.Unload();
    ModuleDevice::TearDown();
  }
  // A reader of the channel's queue; maxMessages 0 for no limit.
  void OpenReader(DWORD maxMessages = 0) {
    MSGQUEUEOPTIONS o = {};
    o.dwSize = sizeof(o);
    // Lets either end work while the other is absent; the full-queue test needs this, since its
    // reader comes before the channel.
    o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    o.dwMaxMessages = maxMessages;
    o.cbMaxMessage = 1024;
    o.bReadAccess = TRUE;
    // The name joins this handle to the channel's queue, or makes the queue if the channel has not
    // done so yet.
    reader_ = CreateMsgQueue(u"NorvaAutoTesting", &o);
    ASSERT_NE(reader_, nullptr);
  }
  // The next message, or an empty vector when none is waiting.
  std::vector<uint8_t> Read() {
    // As large as cbMaxMessage, so a message of the greatest size still fits.
    std::vector<uint8_t> buf(1024);
    DWORD n = 0, flags = 0;
    // Timeout 0 returns at once instead of waiting for a writer. Any failed read gives the empty
    // vector.
    if (!ReadMsgQueue(reader_, buf.data(), static_cast<DWORD>(buf.size()), &n, 0, &flags)) return {};
    // Cut to the bytes received, so a comparison with Record() also checks the message's length.
    buf.resize(n);
    return buf;
  }

  Library probe_{kProbe};
  InitializeFn init_ = nullptr;
  WriteIntFn writeInt_ = nullptr;
  WriteTextFn writeText_ = nullptr;
  DeinitializeFn deinit_ = nullptr;
  EnableFn enable_ = nullptr;
  HANDLE reader_ = nullptr;
};

TEST_F(AutoTestTest, DisabledByTheRegistry) {
  const struct {
    const char *what;
    std::function<void()> setUp;
    std::vector<std::u16string> port;
    DWORD enable;
  } cases[] = {
      {"no key", [] {},
       {u"[AutoTestLib] Inittialize called by Lumora\n", u"[AutoTestLib] Lumora auto test disabled from registry\n"},
       0},
      {"no value", [] { CreateKey(kUnitTester); }, {u"[AutoTestLib] Inittialize called by Lumora\n"}, 0},
      {"value too large", [] { SetRaw(kUnitTester, u"AutoTestEnable", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}); },
       {u"[AutoTestLib] Inittialize called by Lumora\n"}, 0},
      {"value 0", [] { SetDword(kUnitTester, u"AutoTestEnable", 0); },
       {u"[AutoTestLib] Inittialize called by Lumora\n", u"[AutoTestLib] Fails : RegValue [AutoTestEnable]=0 Lumora\n"},
       0},
  };
  for (const auto &c : cases) {
    // Removes what the case before wrote, so that each case starts without the key and setUp alone
    // decides what init_ finds.
    DeleteKey(u"Software\\Norva\\UnitTester");
    c.setUp();
    EXPECT_FALSE(init_(u"Lumora")) << c.what;
    EXPECT_EQ(TakePort(), c.port) << c.what;
    EXPECT_EQ(enable_(), c.enable) << c.what;
    // Nothing is published while the channel is closed.
    EXPECT_FALSE(writeInt_(u"ViewMode", 1)) << c.what;
    EXPECT_TRUE(TakePort().empty()) << c.what;
  }
  // Empty and null names are refused before the initialise line is written: the port gets just one
  // failure line for each.
  EXPECT_FALSE(init_(u""));
  EXPECT_FALSE(init_(nullptr));
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{u"[AutoTestLib] Fails : Empty App Name\n",
                                                     u"[AutoTestLib] Fails : Empty App Name\n"}));
  // A name that leaves no room in the key path names no key.
  const std::u16string longName = Repeat(u'L', 300);
  // The 300 characters still appear whole in both log lines; it is the key lookup that finds
  // nothing.
  EXPECT_FALSE(init_(longName.c_str()));
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{u"[AutoTestLib] Inittialize called by " + longName + u"\n",
                                                     u"[AutoTestLib] " + longName + u" auto test disabled from registry\n"}));
}

TEST_F(AutoTestTest, PublishesExactRecords) {
  SetDword(kUnitTester, u"AutoTestEnable", 1);
  ASSERT_TRUE(init_(u"Lumora"));
  EXPECT_EQ(enable_(), 1u);
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[AutoTestLib] Inittialize called by Lumora\n"});
  // Already open: at once, without a line.
  EXPECT_TRUE(init_(u"Lumora"));
  EXPECT_TRUE(TakePort().empty());
  OpenReader();

  EXPECT_TRUE(writeInt_(u"ViewMode", 1));
  EXPECT_TRUE(writeInt_(u"RunCameraAP", -2));
  EXPECT_TRUE(writeText_(u"RunCameraDB", u"Success"));
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            u"[AutoTestLib] WriteStateVar ViewMode = 1\n",
                            u"[AutoTestLib] WriteStateVar RunCameraAP = -2\n",
                            u"[AutoTestLib] WriteStateVar RunCameraDB = Success\n",
                        }));
  // Messages arrive in the order of the writes. The type field is 0 for a number and 1 for a text.
  EXPECT_EQ(Read(), Record(u"ViewMode", 0, IntValue(1)));
  EXPECT_EQ(Read(), Record(u"RunCameraAP", 0, IntValue(-2)));
  EXPECT_EQ(Read(), Record(u"RunCameraDB", 1, TextValue(u"Success")));
  EXPECT_TRUE(Read().empty());
}

TEST_F(AutoTestTest, LongNamesAndTextsAreCut) {
  // A value other than 1 opens the channel as well.
  SetDword(kUnitTester, u"AutoTestEnable", 5);
  ASSERT_TRUE(init_(u"Lumora"));
  OpenReader();
  std::u16string name60, text100;
  // Cycling letters show where the cut falls: the last character kept of the name is index 46, 46
  // % 26 = 20, a U.
  for (int i = 0; i < 60; ++i) name60 += static_cast<char16_t>(u'A' + i % 26);
  for (int i = 0; i < 100; ++i) text100 += static_cast<char16_t>(u'a' + i % 26);
  EXPECT_TRUE(writeText_(name60.c_str(), text100.c_str()));
  EXPECT_TRUE(writeInt_(name60.c_str(), 7));
  // The two reads run from left to right, so the text, written first, lands in the first variable.
  std::vector<uint8_t> text = Read(), number = Read();
  // 47 characters fill bytes 0 to 93 and leave 94 and 95 for the terminator; 63 characters of text
  // fill 100 to 225 and leave 226 and 227.
  EXPECT_EQ(text, Record(name60.substr(0, 47), 1, TextValue(text100.substr(0, 63))));
  EXPECT_EQ(number, Record(name60.substr(0, 47), 0, IntValue(7)));
  // Both fields keep their terminator.
  ASSERT_EQ(text.size(), 228u);
  EXPECT_EQ(text[94] | text[95], 0);
  EXPECT_EQ(text[226] | text[227], 0);
}

TEST_F(AutoTestTest, DeinitializeClosesTheChannel) {
  SetDword(kUnitTester, u"AutoTestEnable", 1);
  ASSERT_TRUE(init_(u"Lumora"));
  OpenReader();
  TakePort();
  EXPECT_TRUE(deinit_());
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[AutoTestLib] Deinitialize\n"});
  EXPECT_EQ(enable_(), 1u);  // the value read stays
  // The enable value is still 1 here, so writing depends on the open channel and not on that
  // value.
  EXPECT_FALSE(writeInt_(u"ViewMode", 0));
  EXPECT_FALSE(writeText_(u"RunCameraDB", u"Success"));
  EXPECT_TRUE(TakePort().empty());
  EXPECT_TRUE(Read().empty());
  // Nothing open: the result is 1.
  EXPECT_TRUE(deinit_());
  TakePort();
  // A new initialisation reads the registry again.
  SetDword(kUnitTester, u"AutoTestEnable", 0);
  // The channel has to be closed for this: while it is open, init_ returns TRUE at once and the
  // new 0 would go unnoticed.
  EXPECT_FALSE(init_(u"Lumora"));
  EXPECT_EQ(enable_(), 0u);
}

TEST_F(AutoTestTest, FullQueueFailsTheWriteWithoutWaiting) {
  // The reader made the queue with room for one message; the channel's own
  // options apply only to a queue it creates.
  OpenReader(1);
  SetDword(kUnitTester, u"AutoTestEnable", 1);
  ASSERT_TRUE(init_(u"Lumora"));
  EXPECT_TRUE(writeInt_(u"ViewMode", 1));
  // The one place is taken, so this write fails at once and its record is dropped: the read below
  // still finds the value 1.
  EXPECT_FALSE(writeInt_(u"ViewMode", 0));
  EXPECT_EQ(Read(), Record(u"ViewMode", 0, IntValue(1)));
  // The read made room, so the same write now succeeds.
  EXPECT_TRUE(writeInt_(u"ViewMode", 0));
  EXPECT_EQ(Read(), Record(u"ViewMode", 0, IntValue(0)));
}

TEST_F(AutoTestTest, StatesWrittenBeforeAReaderIsThereAreKept) {
  // The channel makes the queue itself: no reader yet.
  SetDword(kUnitTester, u"AutoTestEnable", 1);
  ASSERT_TRUE(init_(u"Lumora"));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(writeInt_(u"ViewMode", i)) << i;  // no limit on their number
  OpenReader();
  // The queue is the channel's, with its options.
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  // The call needs dwSize filled in beforehand.
  ASSERT_TRUE(GetMsgQueueInfo(reader_, &info));
  EXPECT_EQ(info.dwFlags & MSGQUEUE_ALLOW_BROKEN, DWORD(MSGQUEUE_ALLOW_BROKEN));
  EXPECT_EQ(info.dwMaxMessages, 0u);
  EXPECT_EQ(info.cbMaxMessage, 1024u);
  EXPECT_EQ(info.dwCurrentMessages, 50u);
  // The values 0 to 49 differ, so a lost, repeated or reordered record shows up at its own index.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Read(), Record(u"ViewMode", 0, IntValue(i))) << i;
  EXPECT_TRUE(Read().empty());
}

}  // namespace
}  // namespace galvex_test
