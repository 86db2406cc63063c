// Memory device contexts, bitmaps and DIB sections, block transfers and
// stretching, pixel by pixel.
#include "WmFixture.h"

using namespace wmtest;

namespace {

// A 32-bit top-down DIB section in its own memory device context.
struct Dib {
  Dib(int w, int h, int bpp = 32, bool topDown = true) : width(w), height(h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height puts the top row first in memory, while a positive one stores the bottom
    // row first.
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi.bmiHeader.biCompression = BI_RGB;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
  }
  ~Dib() {
    // A bitmap can't be deleted while it is selected, so the context's first bitmap goes back in
    // before either handle is freed.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // Indexes memory, not the picture: in a bottom-up section y = 0 is the bottom row. The
  // arithmetic holds only at 32 bits per pixel, where rows have no padding. Nothing checks the
  // range.
  uint32_t &At(int x, int y) { return static_cast<uint32_t *>(bits)[y * width + x]; }
  // Fills from memory row 0 on. Rows or pixels left out keep their value, and the lists must not
  // be larger than the section.
  void Rows(std::initializer_list<std::vector<uint32_t>> rows) {
    int y = 0;
    for (const auto &r : rows) {
      for (int x = 0; x < static_cast<int>(r.size()); ++x) At(x, y) = r[static_cast<size_t>(x)];
      ++y;
    }
  }
  std::vector<uint32_t> Row(int y) {
    std::vector<uint32_t> r;
    // The top byte carries no colour, so it is masked off before rows are compared.
    for (int x = 0; x < width; ++x) r.push_back(At(x, y) & 0xFFFFFF);
    return r;
  }
  int width, height;
  // This memory belongs to the bitmap and is gone once the destructor deletes it.
  void *bits = nullptr;
  HBITMAP bmp = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
};

// Pixel order is 0xRRGGBB, as in 32-bit DIB memory. RGB() puts red in the low byte instead, so
// RGB(255, 0, 0) is 0x0000FF yet draws as R.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000;
using Row = std::vector<uint32_t>;

TEST_F(WmTest, FreshMemoryDcHoldsAMonochromeBitmap) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP one = static_cast<HBITMAP>(GetCurrentObject(mem, OBJ_BITMAP));
  BITMAP bm;
  ASSERT_EQ(GetObjectW(one, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Compatible with it means monochrome; with the screen, 32 bits.
  HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  GetObjectW(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  GetObjectW(color, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmWidth, 8);
  // A bitmap goes into one device context at a time and is not deleted there.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(mem, color), one);
  EXPECT_EQ(SelectObject(other, color), nullptr);
  EXPECT_FALSE(DeleteObject(color));
  // Putting the first bitmap back frees the coloured one, so the deletion refused just above now
  // succeeds.
  SelectObject(mem, one);
  EXPECT_TRUE(DeleteObject(color));
  EXPECT_TRUE(DeleteObject(mono));
  DeleteDC(other);
  DeleteDC(mem);
  EXPECT_FALSE(DeleteDC(mem));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WmTest, StockObjectsAreNotDeleted) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
  // Deleting a stock object reports success but has no effect: the handle still names a brush
  // afterwards.
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetObjectType(white), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetStockObject(9), nullptr);
}

TEST_F(WmTest, DibSectionLayout) {
  Dib bottomUp(2, 2, 32, false);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT top = {0, 0, 2, 1};
  FillRect(bottomUp.dc, &top, red);
  // The first row in memory is the bottom row of the picture.
  uint32_t *p = static_cast<uint32_t *>(bottomUp.bits);
  // The section is two pixels wide, so p[0] starts the bottom row, still zero from creation, and
  // p[2] starts the filled top row.
  EXPECT_EQ(p[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(p[2] & 0xFFFFFF, R);
  Dib rgb565(2, 1, 16);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 8;
  void *bits;
  // Cleared so that the code read below can only come from the refused 8-bit section.
  SetLastError(0);
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  DeleteObject(red);
}

TEST_F(WmTest, BitBltRasterOperations) {
  struct Case {
    DWORD rop;
    uint32_t src, dst, want;
  } cases[] = {
      {SRCCOPY, 0x123456, 0xABCDEF, 0x123456},   {SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},
      {SRCPAINT, 0x100001, 0x010010, 0x110011},  {SRCINVERT, 0xFFFF00, 0x0F0F0F, 0xF0F00F},
      {NOTSRCCOPY, 0x00FF00, 0x000000, 0xFF00FF}, {DSTINVERT, 0x000000, 0x00FF00, 0xFF00FF},
      {BLACKNESS, 0x123456, 0x654321, 0x000000}, {WHITENESS, 0x123456, 0x654321, 0xFFFFFF},
  };
  Dib src(1, 1), dst(1, 1);
  for (const Case &c : cases) {
    src.At(0, 0) = c.src;
    // Each blit overwrites the target, so both pixels are set again for every case. For SRCINVERT,
    // 0xFFFF00 ^ 0x0F0F0F gives 0xF0F00F.
    dst.At(0, 0) = c.dst;
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop)) << std::hex << c.rop;
    EXPECT_EQ(dst.At(0, 0) & 0xFFFFFF, c.want) << std::hex << c.rop;
  }
  SetLastError(0);
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00AA0029));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(WmTest, BitBltLeavesPixelsBeyondTheSourceAlone) {
  Dib src(2, 2), dst(4, 1);
  src.Rows({{R, G}, {B, W}});
  dst.Rows({{K, K, K, K}});
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, SRCCOPY));
  // Columns 2 and 3 have no source pixel and stay black.
  EXPECT_EQ(dst.Row(0), (Row{R, G, K, K}));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, -1, 1, SRCCOPY));
  // Target column x reads source column x - 1 of row 1. Columns 0 and 3 fall outside the source,
  // so they keep R from the first blit and K.
  EXPECT_EQ(dst.Row(0), (Row{R, B, W, K}));
}

TEST_F(WmTest, StretchBltGrowsByRepeatingPixels) {
  Dib src(2, 2), dst(4, 4);
  src.Rows({{R, G}, {B, W}});
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  // Each source pixel covers a 2 by 2 block: target (x, y) shows source (x / 2, y / 2).
  EXPECT_EQ(dst.Row(0), (Row{R, R, G, G}));
  EXPECT_EQ(dst.Row(1), (Row{R, R, G, G}));
  EXPECT_EQ(dst.Row(3), (Row{B, B, W, W}));
  // Negative widths mirror.
  ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
  // The target runs leftwards from column 3 to column 0, so R, first in the source, lands on the
  // right.
  EXPECT_EQ(dst.Row(0), (Row{G, G, R, R}));
}

TEST_F(WmTest, StretchBltShrinksByTheStretchMode) {
  Dib src(4, 1), dst(2, 1);
  src.Rows({{0xF0F0F0, 0x0F0F0F, 0xFF0000, 0x00FF00}});
  struct {
    int mode;
    Row want;
  } cases[] = {
      {BLACKONWHITE, {0x000000, 0x000000}},  // AND of the pixels it drops
      {WHITEONBLACK, {0xFFFFFF, 0xFFFF00}},  // OR
      {COLORONCOLOR, {0xF0F0F0, 0xFF0000}},  // the first of each pair
  };
  for (auto &c : cases) {
    int old = SetStretchBltMode(dst.dc, c.mode);
    // The return value is the previous mode, and zero means failure, as the invalid mode 77 shows
    // below.
    EXPECT_NE(old, 0);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
    // Each target pixel stands for two source pixels. The second pair, 0xFF0000 and 0x00FF00,
    // gives 0 with AND and 0xFFFF00 with OR.
    EXPECT_EQ(dst.Row(0), c.want) << c.mode;
  }
  EXPECT_EQ(GetStretchBltMode(dst.dc), COLORONCOLOR);
  EXPECT_EQ(SetStretchBltMode(dst.dc, 77), 0);
}

TEST_F(WmTest, BilinearStretchInterpolates) {
  Dib src(2, 1), dst(4, 1);
  src.Rows({{0x000000, 0xFFFFFF}});
  SetStretchBltMode(dst.dc, BILINEAR);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  Row r = dst.Row(0);
  EXPECT_EQ(r[0], 0x000000u);
  EXPECT_EQ(r[3], 0xFFFFFFu);
  // Plain repetition would give 0, 0, 0xFF, 0xFF. A second pixel above 0x20 and below the third
  // shows blending without fixing the exact weights.
  EXPECT_GT(r[1] & 0xFF, 0x20u);
  EXPECT_LT(r[1] & 0xFF, r[2] & 0xFF);
}

TEST_F(WmTest, StretchOntoTheScreenIsClippedToTheWindow) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{10, 10, 30, 30});
  Pump();
  Dib src(2, 2);
  src.Rows({{R, G}, {B, W}});
  HDC dc = GetDC(h);
  // One source pixel becomes 20 by 20, and the target would span screen 0 to 39 in both
  // directions. Only the part inside the window, 10 to 29, may be drawn.
  ASSERT_TRUE(StretchBlt(dc, -10, -10, 40, 40, src.dc, 0, 0, 2, 2, SRCCOPY));
  ReleaseDC(h, dc);
  EXPECT_EQ(cesim::host::ScreenPixel(10, 10), R);   // client (0,0) = stretched (10,10): top-left quarter
  // Client (19,19) is stretched (29,29), in the bottom-right quarter.
  EXPECT_EQ(cesim::host::ScreenPixel(29, 29), W);
  EXPECT_NE(cesim::host::ScreenPixel(9, 9), R);
  EXPECT_NE(cesim::host::ScreenPixel(30, 30), W);
}

TEST_F(WmTest, MonochromeBitmapsUseTheTextAndBackgroundColours) {
  // 1 = white, 0 = black; rows padded to 16 bits.
  const uint8_t bits[] = {0x80, 0x00};
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, mono);
  Dib dst(2, 1);
  SetTextColor(dst.dc, RGB(255, 0, 0));
  SetBkColor(dst.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, mem, 0, 0, SRCCOPY));
  // A 1 bit takes the target's background colour and a 0 bit its text colour. The bits are 1, 0,
  // hence blue, then red.
  EXPECT_EQ(dst.Row(0), (Row{B, R}));
  // Colour onto monochrome: the source's background colour becomes white.
  Dib src(2, 1);
  src.Rows({{G, R}});
  SetBkColor(src.dc, RGB(0, 255, 0));
  ASSERT_TRUE(BitBlt(mem, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
  // Black text on a white background turns the bits back into plain black and white, so the stored
  // result can be read: G matched the background and became 1, R became 0.
  SetTextColor(dst.dc, RGB(0, 0, 0));
  SetBkColor(dst.dc, RGB(255, 255, 255));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, mem, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Row(0), (Row{W, K}));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(mono);
}

TEST_F(WmTest, RectangleAndLines) {
  Dib d(5, 5);
  HGDIOBJ oldBrush = SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
  ASSERT_TRUE(Rectangle(d.dc, 0, 0, 4, 4));
  // The right and bottom edges are excluded, so the figure covers 0 to 3. The context's default
  // pen draws the black outline, and column 4 is black only because the section starts zeroed.
  EXPECT_EQ(d.Row(0), (Row{K, K, K, K, K}));
  EXPECT_EQ(d.Row(1), (Row{K, W, W, K, K}));
  EXPECT_EQ(d.Row(3), (Row{K, K, K, K, K}));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(d.dc, red);
  MoveToEx(d.dc, 0, 4, nullptr);
  // The end point is not drawn, so x = 5 is needed to reach column 4.
  LineTo(d.dc, 5, 4);
  EXPECT_EQ(d.Row(4), (Row{R, R, R, R, R}));
  // The red pen must leave the context before it is deleted.
  SelectObject(d.dc, oldPen);
  SelectObject(d.dc, oldBrush);
  DeleteObject(red);
}

}  // namespace
