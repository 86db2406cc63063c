// Folder change notifications: what signals a handle (the device's own file
// changes and the host's alike), what its filter and subtree leave out, and
// the errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDevice.h"

namespace {

using cesim_test::TempDevice;

class ChangeNotification : public ::testing::Test {
 protected:
  void SetUp() override { dev.Write("Pics/old.jpg", "x"); }
  // Signalled now?  (A wait with no time-out, as a program polls it.)
  static bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
  // The host's change reaches the handle when it is next looked at; a
  // change the host made is on inotify's queue before the call returns.
  TempDevice dev;
};

TEST_F(ChangeNotification, TheDevicesAndTheHostsChangesSignalUntilFindNext) {
  HANDLE h = FindFirstChangeNotificationW(u"\\Pics", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Signalled(h));
  // The device makes a file.
  HANDLE f = CreateFileW(u"\\Pics\\new.jpg", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  EXPECT_TRUE(Signalled(h));
  EXPECT_TRUE(Signalled(h));  // stays so
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_FALSE(Signalled(h));
  // The host adds a file, then removes one.
  dev.Write("Pics/from-host.jpg", "y");
  EXPECT_TRUE(Signalled(h));
  ASSERT_TRUE(FindNextChangeNotification(h));
  std::filesystem::remove(dev.root() / "Pics" / "old.jpg");
  EXPECT_TRUE(Signalled(h));
  ASSERT_TRUE(FindNextChangeNotification(h));
  // A file the device deletes.
  ASSERT_TRUE(DeleteFileW(u"\\Pics\\new.jpg"));
  EXPECT_TRUE(Signalled(h));
  EXPECT_TRUE(FindCloseChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ChangeNotification, TheFilterAndTheSubtreeDecideWhatCounts) {
  dev.Write("Pics/Sub/deep.jpg", "z");
  HANDLE names = FindFirstChangeNotificationW(u"\\Pics", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  HANDLE writes = FindFirstChangeNotificationW(u"\\Pics", FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  HANDLE tree = FindFirstChangeNotificationW(u"\\Pics", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(names, INVALID_HANDLE_VALUE);
  ASSERT_NE(writes, INVALID_HANDLE_VALUE);
  ASSERT_NE(tree, INVALID_HANDLE_VALUE);
  // Writing an existing file changes no name.
  dev.Write("Pics/old.jpg", "longer");
  EXPECT_FALSE(Signalled(names));
  EXPECT_TRUE(Signalled(writes));
  EXPECT_FALSE(Signalled(tree));
  // A file in a subfolder: only the handle that watches the subtree, also in
  // a folder made after the handle.
  dev.Write("Pics/Sub/deeper.jpg", "z");
  EXPECT_FALSE(Signalled(names));
  EXPECT_TRUE(Signalled(tree));
  ASSERT_TRUE(FindNextChangeNotification(tree));
  ASSERT_TRUE(CreateDirectoryW(u"\\Pics\\Later", nullptr));
  EXPECT_FALSE(Signalled(tree));  // a folder's name is no file name
  dev.Write("Pics/Later/x.jpg", "z");
  EXPECT_TRUE(Signalled(tree));
  for (HANDLE h : {names, writes, tree}) EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotification, WaitsAndErrors) {
  HANDLE h = FindFirstChangeNotificationW(u"\\Pics", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // On the virtual clock a time-out passes as device time.
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(h, 250), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - before, 250u);
  EXPECT_TRUE(FindCloseChangeNotification(h));

  struct Case {
    const char16_t *path;
    DWORD filter;
    DWORD error;
  } cases[] = {
      {u"\\Missing", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_PATH_NOT_FOUND},
      {u"\\Pics\\old.jpg", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
      {u"\\Pics", 0, ERROR_INVALID_PARAMETER},
      {u"\\Pics", 0x80000000u, ERROR_INVALID_PARAMETER},
      {u"\\..\\..", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindFirstChangeNotificationW(c.path, FALSE, c.filter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Other handles are not waited on here.
  HANDLE f = CreateFileW(u"\\Pics\\old.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(f, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  CloseHandle(f);
}

}  // namespace
