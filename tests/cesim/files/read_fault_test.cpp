// Read failure injection of the control API (cesim/files.h): the chosen
// ReadFile calls come back short or fail, the others read as usual.
#include <gtest/gtest.h>

#include <cesim/files.h>

#include "TempDevice.h"

namespace {

TEST(ReadFaults, ChosenReadsComeBackShortOrFail) {
  cesim_test::TempDevice device;
  device.Write("data.bin", std::string(64, 'x'));
  HANDLE f = CreateFileW(u"\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buf[64];
  DWORD got = 0;
  // One read passes, then a short one and a failed one, then reads are whole again.
  cesim::host::FailFileReads(1, 1, cesim::host::ReadFault::Short);
  ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 8u);
  ASSERT_TRUE(ReadFile(f, buf, 9, &got, nullptr));
  EXPECT_EQ(got, 4u);
  cesim::host::FailFileReads(0, 1, cesim::host::ReadFault::Fail);
  SetLastError(0);
  EXPECT_FALSE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  ASSERT_TRUE(ReadFile(f, buf, 64, &got, nullptr));
  EXPECT_EQ(got, 52u);  // 8 + 4 read before
  // Off: nothing goes wrong.
  cesim::host::FailFileReads(0, 2, cesim::host::ReadFault::Fail);
  cesim::host::FailFileReads(0, 0, cesim::host::ReadFault::Fail);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(ReadFile(f, buf, 64, &got, nullptr));
  EXPECT_EQ(got, 64u);
  CloseHandle(f);
}

}  // namespace
