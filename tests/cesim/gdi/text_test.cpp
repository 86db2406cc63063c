// Text: drawing and measuring with the device's outline fonts, as the list
// view and the device's programs use them (labels inside their rectangles,
// ellipses, line breaks), Unicode beyond Latin, fonts of other sizes and
// styles, and the system font's size on screens of both densities.
#include "WmFixture.h"

using namespace wmtest;

namespace {

struct Canvas {
  Canvas(int w, int h, int bpp = 32) : width(w), height(h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bmp = bpp == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // Pixels in r that are darker than the white background.
  int Ink(RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) != RGB(255, 255, 255);
    return n;
  }
  // Pixels of exactly colour c.
  int Count(COLORREF c, RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
  // The leftmost and rightmost columns with ink.
  std::pair<int, int> InkColumns() const {
    int lo = width, hi = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) != RGB(255, 255, 255)) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo, hi};
  }
  int width, height;
  void *bits = nullptr;
  HBITMAP bmp;
  HDC dc;
  HGDIOBJ old;
};

SIZE Extent(HDC dc, const std::u16string &s) {
  SIZE sz = {-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz));
  return sz;
}

TEST_F(WmTest, DrawTextDrawsDarkOnLightInsideItsRectangle) {
  Canvas c(120, 60);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetBkMode(c.dc, TRANSPARENT);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  RECT r = {10, 10, 40, 10 + tm.tmHeight};
  int h = DrawTextW(c.dc, u"Hello world", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(h, tm.tmHeight);
  EXPECT_GT(c.Ink(r), 30);
  // Anti-aliased: black where a stroke covers a pixel, greys at its edges.
  EXPECT_GT(c.Count(RGB(0, 0, 0), r), 5);
  EXPECT_GT(c.Ink(r), c.Count(RGB(0, 0, 0), r));
  // Clipped at the rectangle: nothing right of it, above or below it.
  EXPECT_EQ(c.Ink(RECT{40, 0, 120, 60}), 0);
  EXPECT_EQ(c.Ink(RECT{0, 0, 120, 10}), 0);
  EXPECT_EQ(c.Ink(RECT{0, r.bottom, 120, 60}), 0);

  // Measuring agrees with drawing: lines of tmHeight, widths of the extents.
  RECT calc = {0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"ab\ncdef", -1, &calc, DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(calc.right, Extent(c.dc, u"cdef").cx);
  EXPECT_EQ(calc.bottom, 2 * tm.tmHeight);
  calc = RECT{0, 0, 0, 0};
  DrawTextW(c.dc, u"&&a&b", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, Extent(c.dc, u"&ab").cx);
  // Proportional: an "i" is narrower than an "M".
  EXPECT_LT(Extent(c.dc, u"iiii").cx, Extent(c.dc, u"MMMM").cx);
  EXPECT_EQ(Extent(c.dc, u"ab").cy, tm.tmHeight);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
}

TEST_F(WmTest, OpaqueTextFillsItsCell) {
  Canvas c(80, 30);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetBkColor(c.dc, RGB(0, 255, 0));
  SIZE ab = Extent(c.dc, u"ab");
  ASSERT_TRUE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, u"ab", 2, nullptr));
  RECT cell = {0, 0, ab.cx, ab.cy};
  // Every pixel of the cell is background or text; nothing outside changed.
  EXPECT_GT(c.Count(RGB(0, 255, 0), cell), ab.cx * ab.cy / 2);
  EXPECT_EQ(c.Ink(RECT{ab.cx, 0, 80, 30}) + c.Ink(RECT{0, ab.cy, 80, 30}), 0);
  EXPECT_EQ(c.Count(RGB(255, 255, 255), cell), 0);
  RECT box = {20, 10, 30, 20};
  ASSERT_TRUE(ExtTextOutW(c.dc, 20, 10, ETO_OPAQUE, &box, u"", 0, nullptr));
  EXPECT_EQ(c.Count(RGB(0, 255, 0), box), 100);
  // ETO_CLIPPED keeps the text inside its rectangle.
  Canvas d(80, 30);
  SetBkMode(d.dc, TRANSPARENT);
  RECT clip = {0, 0, 10, 30};
  ASSERT_TRUE(ExtTextOutW(d.dc, 0, 0, ETO_CLIPPED, &clip, u"WWWW", 4, nullptr));
  EXPECT_GT(d.Ink(clip), 0);
  EXPECT_EQ(d.Ink(RECT{10, 0, 80, 30}), 0);
  // lpDx places each character.
  Canvas e(80, 30);
  SetBkMode(e.dc, TRANSPARENT);
  const INT dx[2] = {40, 0};
  ASSERT_TRUE(ExtTextOutW(e.dc, 0, 0, 0, nullptr, u"ll", 2, dx));
  EXPECT_GT(e.Ink(RECT{40, 0, 50, 30}), 0);
  EXPECT_EQ(e.Ink(RECT{10, 0, 40, 30}), 0);
}

// What a list-view label needs: a name that does not fit ends in "..." inside
// the label's rectangle; one that fits is left alone.
TEST_F(WmTest, EndEllipsisKeepsLongLabelsInside) {
  Canvas c(200, 30);
  SetBkMode(c.dc, TRANSPARENT);
  const std::u16string name = u"Île de la Cité au bord de la Seine.jpg";
  RECT label = {20, 5, 90, 25};
  UINT format = DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  RECT calc = label;
  DrawTextW(c.dc, name.c_str(), -1, &calc, format | DT_CALCRECT);
  EXPECT_LE(calc.right - calc.left, 70);
  EXPECT_GT(calc.right - calc.left, Extent(c.dc, u"...").cx);
  DrawTextW(c.dc, name.c_str(), -1, &label, format);
  auto cols = c.InkColumns();
  EXPECT_GE(cols.first, 20);
  EXPECT_LT(cols.second, 90);
  // The dots: the label's last ink is the last dot, a short gap after ink.
  EXPECT_GT(c.Ink(RECT{cols.second - 1, 5, cols.second + 1, 25}), 0);
  // A name that fits is drawn whole: as wide as its extent.
  RECT wide = {0, 0, 200, 20};
  DrawTextW(c.dc, u"Été.jpg", -1, &wide, (format & ~DT_CENTER) | DT_CALCRECT);
  EXPECT_EQ(wide.right, Extent(c.dc, u"Été.jpg").cx);
  // Not even the dots fit: nothing spills out.
  Canvas d(40, 20);
  SetBkMode(d.dc, TRANSPARENT);
  RECT tiny = {10, 0, 13, 20};
  DrawTextW(d.dc, name.c_str(), -1, &tiny, format);
  EXPECT_EQ(d.Ink(RECT{0, 0, 10, 20}) + d.Ink(RECT{13, 0, 40, 20}), 0);
}

TEST_F(WmTest, WordBreakKeepsLinesInsideTheWidth) {
  Canvas c(200, 100);
  SetBkMode(c.dc, TRANSPARENT);
  TEXTMETRICW tm;
  GetTextMetricsW(c.dc, &tm);
  int width = Extent(c.dc, u"three").cx + 2;
  RECT r = {0, 0, width, 100};
  int h = DrawTextW(c.dc, u"one two three", -1, &r, DT_WORDBREAK | DT_NOPREFIX);
  EXPECT_EQ(h, 3 * tm.tmHeight);
  EXPECT_GT(c.Ink(RECT{0, 2 * tm.tmHeight, width, 3 * tm.tmHeight}), 0);
  EXPECT_EQ(c.Ink(RECT{width, 0, 200, 100}), 0);
  // Tabs stop every 8 average character widths.
  RECT tab = {0, 0, 0, 0};
  DrawTextW(c.dc, u"a\tb", -1, &tab, DT_EXPANDTABS | DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(tab.right, 8 * tm.tmAveCharWidth + Extent(c.dc, u"b").cx);
  // A word wider than the rectangle breaks between characters.
  RECT calc = {0, 0, Extent(c.dc, u"MM").cx, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"MMMMMM", -1, &calc, DT_WORDBREAK | DT_CALCRECT), 3 * tm.tmHeight);
}

// Accented Latin, CJK (from the fallback face) and a character outside the
// BMP given as a surrogate pair all draw as real glyphs, one per character.
TEST_F(WmTest, UnicodeTextDrawsRealGlyphs) {
  Canvas c(120, 30);
  SetBkMode(c.dc, TRANSPARENT);
  // The face's missing-character box, for comparison: U+0378 is unassigned.
  SIZE box = Extent(c.dc, u"\u0378");
  SIZE cjk = Extent(c.dc, u"写");
  EXPECT_GT(cjk.cx, 0);
  EXPECT_NE(cjk.cx, box.cx);  // the fallback face's full-width glyph
  auto ink = [](const std::u16string &s) {
    Canvas k(60, 30);
    SetBkMode(k.dc, TRANSPARENT);
    ExtTextOutW(k.dc, 2, 2, 0, nullptr, s.c_str(), UINT(s.size()), nullptr);
    return k.Ink(RECT{0, 0, 60, 30});
  };
  // 写 has many strokes, É more ink than E (its accent).
  EXPECT_GT(ink(u"写"), ink(u"\u0378"));
  EXPECT_GT(ink(u"É"), ink(u"E"));
  // A surrogate pair is one character: narrower than two replacement
  // characters (what two lone surrogates would draw).
  std::u16string pair = u"\U0001D400";  // MATHEMATICAL BOLD CAPITAL A
  ASSERT_EQ(pair.size(), 2u);
  SIZE one = Extent(c.dc, pair);
  SIZE two = Extent(c.dc, u"\uFFFD\uFFFD");
  EXPECT_GT(one.cx, 0);
  EXPECT_LT(one.cx, two.cx);
  EXPECT_EQ(Extent(c.dc, u"a" + pair + u"b").cx, Extent(c.dc, u"a").cx + one.cx + Extent(c.dc, u"b").cx);
  // A lone surrogate is the replacement character.
  EXPECT_EQ(Extent(c.dc, u"\xD835").cx, Extent(c.dc, u"\uFFFD").cx);
  // Drawn text stays within its measured width (plus a pixel of overhang).
  Canvas d(120, 30);
  SetBkMode(d.dc, TRANSPARENT);
  const std::u16string photo = u"写真.jpg";
  ExtTextOutW(d.dc, 10, 2, 0, nullptr, photo.c_str(), UINT(photo.size()), nullptr);
  auto cols = d.InkColumns();
  EXPECT_GE(cols.first, 10);
  EXPECT_LE(cols.second, 10 + Extent(d.dc, photo).cx);
}

TEST_F(WmTest, FontsOfOtherSizesAndStyles) {
  Canvas c(200, 80);
  TEXTMETRICW base;
  GetTextMetricsW(c.dc, &base);
  LOGFONTW lf = {};
  lf.lfHeight = -24;
  lf.lfWeight = FW_BOLD;
  HFONT big = CreateFontIndirectW(&lf);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(GetObjectType(big), DWORD(OBJ_FONT));
  HGDIOBJ old = SelectObject(c.dc, big);
  TEXTMETRICW tm;
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 24);
  EXPECT_GT(tm.tmHeight, base.tmHeight * 2 - 2);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  SIZE bold = Extent(c.dc, u"Camera");
  SelectObject(c.dc, old);
  lf.lfWeight = FW_NORMAL;
  HFONT regular = CreateFontIndirectW(&lf);
  SelectObject(c.dc, regular);
  EXPECT_GT(bold.cx, Extent(c.dc, u"Camera").cx);
  // A positive height is the cell height.
  lf.lfHeight = 30;
  HFONT cell = CreateFontIndirectW(&lf);
  SelectObject(c.dc, cell);
  GetTextMetricsW(c.dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 30, 1);
  // Fixed pitch by name.
  lf.lfHeight = -12;
  const char16_t courier[] = u"Courier New";
  std::copy(courier, courier + 12, lf.lfFaceName);
  HFONT mono = CreateFontIndirectW(&lf);
  SelectObject(c.dc, mono);
  EXPECT_EQ(Extent(c.dc, u"iiii").cx, Extent(c.dc, u"MMMM").cx);
  // The font reads back as created; the stock font with its size on this screen.
  LOGFONTW back = {};
  EXPECT_EQ(GetObjectW(mono, sizeof back, &back), int(sizeof back));
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"Courier New");
  EXPECT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof back, &back), int(sizeof back));
  EXPECT_EQ(back.lfHeight, -11);
  SelectObject(c.dc, old);
  for (HFONT f : {big, regular, cell, mono}) EXPECT_TRUE(DeleteObject(f));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  // Underlines draw below the baseline across the text.
  Canvas u(100, 40);
  SetBkMode(u.dc, TRANSPARENT);
  LOGFONTW ul = {};
  ul.lfUnderline = TRUE;
  HFONT uf = CreateFontIndirectW(&ul);
  SelectObject(u.dc, uf);
  GetTextMetricsW(u.dc, &tm);
  ExtTextOutW(u.dc, 0, 0, 0, nullptr, u"o o", 3, nullptr);
  int below = 0;
  for (int y = tm.tmAscent; y < tm.tmHeight; ++y) below += u.Count(RGB(0, 0, 0), RECT{0, y, Extent(u.dc, u"o o").cx, y + 1}) > 0;
  EXPECT_GT(below, 0);
  // Italic slants (the top of an "l" leans right); a strike-out runs through
  // the middle of the letters.
  auto inkOf = [](const LOGFONTW &style, const char16_t *text, RECT where) {
    Canvas k(60, 40);
    SetBkMode(k.dc, TRANSPARENT);
    HFONT f = CreateFontIndirectW(&style);
    HGDIOBJ was = SelectObject(k.dc, f);
    ExtTextOutW(k.dc, 10, 0, 0, nullptr, reinterpret_cast<LPCWSTR>(text), UINT(std::char_traits<char16_t>::length(text)),
                nullptr);
    int n = k.Count(RGB(0, 0, 0), where) + (k.Ink(where) - k.Count(RGB(0, 0, 0), where)) / 2;
    SelectObject(k.dc, was);
    DeleteObject(f);
    return n;
  };
  LOGFONTW plain = {};
  plain.lfHeight = -20;
  LOGFONTW slanted = plain;
  slanted.lfItalic = TRUE;
  RECT topRight = {14, 0, 60, 8};
  EXPECT_GT(inkOf(slanted, u"l", topRight), inkOf(plain, u"l", topRight));
  LOGFONTW struck = plain;
  struck.lfStrikeOut = TRUE;
  RECT middle = {10, 11, 60, 16};
  EXPECT_GT(inkOf(struck, u"oo", middle), inkOf(plain, u"oo", middle));
  SelectObject(u.dc, old);
  DeleteObject(uf);
}

// The system font is 8 points: twice the pixels on a 192-dpi screen.
TEST_F(WmTest, SystemFontFollowsTheScreenDensity) {
  HDC screen = GetDC(nullptr);
  TEXTMETRICW qvga, vga;
  GetTextMetricsW(screen, &qvga);
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Vga);
  GetTextMetricsW(screen, &vga);
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(qvga.tmHeight - qvga.tmInternalLeading, 11);
  EXPECT_EQ(vga.tmHeight - vga.tmInternalLeading, 21);
  EXPECT_NEAR(vga.tmHeight, 2 * qvga.tmHeight, 3);
}

// Text on monochrome and 16-bit bitmaps: solid strokes, no stray pixels.
TEST_F(WmTest, TextOnOtherDepths) {
  for (int bpp : {1, 16}) {
    SCOPED_TRACE(bpp);
    Canvas c(80, 20, bpp);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    ExtTextOutW(c.dc, 0, 0, 0, nullptr, u"Menu", 4, nullptr);
    EXPECT_GT(c.Count(RGB(0, 0, 0), RECT{0, 0, 80, 20}), 10);
    EXPECT_EQ(c.Ink(RECT{Extent(c.dc, u"Menu").cx + 1, 0, 80, 20}), 0);
  }
}

}  // namespace
