// Device headers first, then the host's C++ library: both must stay usable.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

TEST(HeaderOrder, WindowsHeaderBeforeTheStandardLibrary) {
  EXPECT_EQ(std::stol(std::wstring(L"-12")), -12);
  EXPECT_EQ(std::stoul(std::wstring(L"34")), 34u);
  WCHAR buf[8];
  EXPECT_EQ(_snwprintf(buf, 8, TEXT("%d"), 5), 1);
  EXPECT_EQ(wcstoul(TEXT("7"), NULL, 10), 7ul);
}
