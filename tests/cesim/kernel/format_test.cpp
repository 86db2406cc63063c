// The device C runtime's wide printf family.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace {

std::u16string F(const WCHAR *fmt, ...) {
  WCHAR buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = _vsnwprintf(buf, 512, fmt, ap);
  va_end(ap);
  EXPECT_GE(n, 0);
  return n < 0 ? std::u16string(u"<overflow>") : std::u16string(buf, n);
}

TEST(Format, WideAndNarrowStringsAndCharacters) {
  EXPECT_EQ(F(u"[%s]", u"wide"), u"[wide]");
  EXPECT_EQ(F(u"[%ls][%ws]", u"l", u"w"), u"[l][w]");
  EXPECT_EQ(F(u"[%S]", "narrow"), u"[narrow]");
  EXPECT_EQ(F(u"[%hs]", "h"), u"[h]");
  EXPECT_EQ(F(u"[%S]", "caf\xe9"), u"[caf\u00e9]");  // narrow bytes as Latin-1
  EXPECT_EQ(F(u"[%s][%S]", (const WCHAR *)nullptr, (const char *)nullptr), u"[(null)][(null)]");
  EXPECT_EQ(F(u"[%c][%C][%lc][%hc]", u'\u00e4', 'n', u'w', 'h'), u"[\u00e4][n][w][h]");
  EXPECT_EQ(F(u"[%6s][%-6s][%.2s][%6.2s]", u"abc", u"abc", u"abc", u"abc"), u"[   abc][abc   ][ab][    ab]");
  EXPECT_EQ(F(u"[%*s][%-*s][%.*s]", 4, u"a", 3, u"b", 1, u"xyz"), u"[   a][b  ][x]");
  EXPECT_EQ(F(u"100%% sure"), u"100% sure");
}

TEST(Format, Integers) {
  EXPECT_EQ(F(u"%d %i %u", -42, 17, 4000000000u), u"-42 17 4000000000");
  EXPECT_EQ(F(u"%x %X %o", 0xbeefu, 0xbeefu, 8u), u"beef BEEF 10");
  EXPECT_EQ(F(u"%02X%02X %08x %03d", 0x0a, 0xff, 0x1234u, 7), u"0AFF 00001234 007");
  EXPECT_EQ(F(u"[%5d][%-5d][%05d][%+d][% d][%+d]", 42, 42, -42, 42, 42, -42), u"[   42][42   ][-0042][+42][ 42][-42]");
  EXPECT_EQ(F(u"[%#x][%#X][%#o][%#x]", 255u, 255u, 8u, 0u), u"[0xff][0XFF][010][0]");
  EXPECT_EQ(F(u"[%.3d][%8.3d][%08.3d][%.0d]", 7, -7, 7, 0), u"[007][    -007][     007][]");
  EXPECT_EQ(F(u"%hd %hu %hhd", 70000, 70000u, 300), u"4464 4464 44");
  // long is 32 bits on the device; 64-bit sizes are ll, I64, and I/z for pointers
  EXPECT_EQ(F(u"%ld %lu %lx", (LONG)-5, (ULONG)0xFFFFFFFFu, (DWORD)0xABCu), u"-5 4294967295 abc");
  EXPECT_EQ(F(u"%lld %I64u %I64x", -9000000000LL, 18000000000ULL, 0x123456789ULL),
            u"-9000000000 18000000000 123456789");
  EXPECT_EQ(F(u"%Iu %zu %I32d", (size_t)5000000000ULL, (size_t)7, -3), u"5000000000 7 -3");
  EXPECT_EQ(F(u"%d %d", INT32_MIN, INT32_MAX), u"-2147483648 2147483647");
  EXPECT_EQ(F(u"%p", (void *)0x1234), u"0000000000001234");
}

TEST(Format, FloatingPointUsesThreeDigitExponents) {
  EXPECT_EQ(F(u"%f %.2f %8.3f %-8.1f|", 1.5, 2.345, -1.0, 0.25), u"1.500000 2.35   -1.000 0.2     |");
  EXPECT_EQ(F(u"%e %E %g", 1500.0, 0.00015, 0.0001), u"1.500000e+003 1.500000E-004 0.0001");
  EXPECT_EQ(F(u"%010.2f %+.1f", -3.14159, 2.0), u"-000003.14 +2.0");
}

TEST(Format, OddFormatsDoNotDerailTheArguments) {
  int stored = 12345;
  // %n writes nothing but still takes its argument
  EXPECT_EQ(F(u"a%nb%d", &stored, 5), u"ab5");
  EXPECT_EQ(stored, 12345);
  EXPECT_EQ(F(u"%y|%d", 3), u"y|3");
  EXPECT_EQ(F(u"end%"), u"end");
}

TEST(Format, BoundedWritesFollowTheDeviceRuntime) {
  WCHAR buf[8];
  // fits with its terminator
  std::fill(buf, buf + 8, u'#');
  EXPECT_EQ(_snwprintf(buf, 6, u"%s", u"abcde"), 5);
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"abcde\0", 6));
  // exactly count characters: no terminator, count returned
  std::fill(buf, buf + 8, u'#');
  EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcde"), 5);
  EXPECT_EQ(std::u16string(buf, 6), u"abcde#");
  // longer: count characters, no terminator, -1
  std::fill(buf, buf + 8, u'#');
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 1234567), -1);
  EXPECT_EQ(std::u16string(buf, 8), u"1234####");
  // count 0
  std::fill(buf, buf + 8, u'#');
  EXPECT_EQ(_snwprintf(buf, 0, u""), 0);
  EXPECT_EQ(_snwprintf(buf, 0, u"x"), -1);
  EXPECT_EQ(buf[0], u'#');
  // the length a text needs
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s-%d", u"abc", 42), 6);
  EXPECT_EQ(_scwprintf(u"%05d", 1), 5);
}

TEST(Format, TextsOfEveryLengthAndPlace) {
  // Texts are scanned a block at a time: every length around the block size,
  // starting at every place within a block, with the stop characters ('%',
  // NUL) at every position, as format text, as %s and through wcslen.
  std::unique_ptr<WCHAR[]> store(new WCHAR[64 + 8]);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t len = 0; len <= 40; ++len) {
      WCHAR *text = store.get() + start;
      std::u16string want;
      for (size_t i = 0; i < len; ++i) want.push_back(static_cast<WCHAR>(u'a' + (i + start) % 26));
      std::copy(want.begin(), want.end(), text);
      text[len] = 0;
      SCOPED_TRACE(testing::Message() << "start " << start << " length " << len);
      EXPECT_EQ(wcslen(text), len);
      EXPECT_EQ(F(u"<%s>", text), u"<" + want + u">");
      EXPECT_EQ(F(text), want);
      if (len > 0) {
        text[len - 1] = u'%';
        text[len] = u'%';
        text[len + 1] = 0;
        EXPECT_EQ(F(text), want.substr(0, len - 1) + u"%");
      }
    }
  }
  // a long text cut at the buffer's end, and the count of the whole
  std::u16string longText(700, u'x');
  WCHAR buf[100];
  EXPECT_EQ(_snwprintf(buf, 100, u"[%s]%d", longText.c_str(), 5), -1);
  EXPECT_EQ(std::u16string(buf, 100), u"[" + longText.substr(0, 99));
  EXPECT_EQ(_scwprintf(u"[%s]%d", longText.c_str(), -5), 704);
}

TEST(Format, PrecisionStopsReadingAnUnterminatedText) {
  // exactly three characters and no terminator: %.3s must not read further
  std::unique_ptr<WCHAR[]> text(new WCHAR[3]{u'a', u'b', u'c'});
  std::unique_ptr<char[]> narrow(new char[2]{'x', 'y'});
  EXPECT_EQ(F(u"[%.3s][%.2S]", text.get(), narrow.get()), u"[abc][xy]");
}

TEST(Format, SwprintfIsTheUnboundedDeviceForm) {
  WCHAR buf[64];
  EXPECT_EQ(swprintf(buf, u"%s=%u", u"Severity", 3u), 10);
  EXPECT_EQ(std::u16string(buf), u"Severity=3");
}

}  // namespace
