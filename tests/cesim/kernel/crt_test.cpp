// The device C runtime's wide string functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Crt, CopyAndConcatenate) {
  WCHAR buf[16];
  wcscpy(buf, u"abc");
  EXPECT_EQ(wcslen(buf), 3u);
  wcscat(buf, u"de");
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // wcsncat adds at most 2 characters and then a terminator of its own, so it can write count + 1
  // units.
  wcsncat(buf, u"fghij", 2);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  // wcsncpy pads with terminators and does not terminate a full copy
  WCHAR pad[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  // Five units are written and the sixth keeps its '#', which shows that padding stops at the
  // count. The length 6 is given to the string because after the next call no terminator is there
  // to end it.
  wcsncpy(pad, u"ab", 5);
  EXPECT_EQ(std::u16string(pad, 6), std::u16string(u"ab\0\0\0#", 6));
  wcsncpy(pad, u"abcdefgh", 5);
  EXPECT_EQ(std::u16string(pad, 6), u"abcde#");
}

TEST(Crt, Compare) {
  EXPECT_EQ(wcscmp(u"abc", u"abc"), 0);
  EXPECT_LT(wcscmp(u"abc", u"abd"), 0);
  EXPECT_GT(wcscmp(u"abc", u"ab"), 0);
  EXPECT_GT(wcscmp(u"\u00e9", u"z"), 0);  // compared as unsigned code units
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(_wcsicmp(u"\\Windows\\PIMG.EXE", u"\\windows\\pimg.exe"), 0);
  EXPECT_LT(_wcsicmp(u"\u00c4rger", u"\u00e4RGER"), 0);  // A-Z only, as the desktop runtime
  EXPECT_LT(_wcsicmp(u"apple", u"Banana"), 0);
  // '_' is 0x5F, between 'Z' (0x5A) and 'a' (0x61): folded to upper case, the 'A' at 0x41 would
  // sort first and the result would be reversed.
  EXPECT_LT(_wcsicmp(u"_", u"a"), 0);  // compared in lower case, as the runtime does
  EXPECT_EQ(_wcsnicmp(u"SysListView32", u"syslistview", 11), 0);
  // The twelfth unit is '3' on one side and the terminator on the other.
  EXPECT_NE(_wcsnicmp(u"SysListView32", u"syslistview", 12), 0);
}

TEST(Crt, Search) {
  const WCHAR *path = u"\\My Documents\\a.b.jpg";
  EXPECT_EQ(wcschr(path, u'.'), path + 15);
  EXPECT_EQ(wcsrchr(path, u'.'), path + 17);
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 13);
  EXPECT_EQ(wcschr(path, u'?'), nullptr);
  EXPECT_EQ(wcschr(path, 0), path + wcslen(path));
  EXPECT_EQ(wcsstr(path, u"Documents"), path + 4);
  EXPECT_EQ(wcsstr(path, u""), path);
  EXPECT_EQ(wcsstr(path, u"documents"), nullptr);
  // non-const results from a non-const buffer, as module code writes them
  WCHAR buf[] = u"name.ext";
  WCHAR *dot = wcsrchr(buf, u'.');
  *dot = 0;
  EXPECT_EQ(std::u16string(buf), u"name");
}

TEST(Crt, CaseConversion) {
  EXPECT_EQ(towlower(u'A'), u'a');
  EXPECT_EQ(towupper(u'z'), u'Z');
  EXPECT_EQ(towlower(u'\u00c9'), u'\u00e9');
  EXPECT_EQ(towupper(u'\u00f7'), u'\u00f7');  // the division sign has no case
  EXPECT_EQ(towlower(u'1'), u'1');
  WCHAR buf[] = u"MiXeD \u00d6";
  // Changes the text in place and returns it, and unlike _wcsicmp it maps letters beyond A-Z.
  EXPECT_EQ(std::u16string(_wcslwr(buf)), u"mixed \u00f6");
  EXPECT_EQ(std::u16string(_wcsupr(buf)), u"MIXED \u00d6");
}

TEST(Crt, NumbersWorkInThirtyTwoBits) {
  struct Case {
    const WCHAR *text;
    int base;
    unsigned long expectU;
    long expectS;
    size_t consumed;
  };
  // A minus sign is applied modulo 2^32 by wcstoul, so -17 gives 0xFFFFFFEF, but a value out of
  // range gives 0xFFFFFFFF whatever its sign, while wcstol stops at its own limits. Digits past
  // the limit still count as consumed; with no digits the end pointer stays at the start.
  const Case cases[] = {
      {u"  42xyz", 10, 42, 42, 4},
      {u"-17", 10, 0xFFFFFFEFul, -17, 3},
      {u"0x1F", 0, 31, 31, 4},
      {u"0x1F", 16, 31, 31, 4},
      {u"017", 0, 15, 15, 3},
      {u"ff", 16, 255, 255, 2},
      {u"4294967295", 10, 0xFFFFFFFFul, 2147483647, 10},
      {u"99999999999", 10, 0xFFFFFFFFul, 2147483647, 11},
      {u"-99999999999", 10, 0xFFFFFFFFul, -2147483647L - 1, 12},
      {u"zz", 10, 0, 0, 0},
      {u"0x", 16, 0, 0, 1},  // only the 0 is a number
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    WCHAR *end = nullptr;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), c.expectU);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.expectS);
  }
  EXPECT_EQ(_wtoi(u" -123abc"), -123);
  EXPECT_EQ(_wtoi(u"abc"), 0);
  EXPECT_EQ(_wtoi(u"99999999999"), 2147483647);
}

}  // namespace
