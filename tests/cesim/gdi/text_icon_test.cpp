// Icons: system icons, icons from a module's resource file, icons from
// bitmaps, and how they are drawn.  (Text has its own tests: text_test.cpp.)
#include <sys/stat.h>

#include <fstream>

#include "WmFixture.h"

using namespace wmtest;

namespace {

// A memory device context with a 32-bit bitmap selected into it, so that a test can draw through
// GDI and then read the result straight from memory. The object owns both handles; bits points
// into the bitmap's storage and is valid only as long as bmp exists.
struct Canvas {
  Canvas(int w, int h) : width(w) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // The negative height makes the bitmap top-down, so row 0 comes first in memory. At() relies
    // on this when it computes y * width + x; rows of 32-bit pixels need no padding.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
  }
  ~Canvas() {
    // A bitmap cannot be deleted while a device context has it selected, so the original one goes
    // back in first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // Masks off the top byte, which leaves 0xRRGGBB. Expected values are therefore written in that
  // order, not as a COLORREF, which has red in the low byte.
  uint32_t At(int x, int y) const { return static_cast<uint32_t *>(bits)[y * width + x] & 0xFFFFFF; }
  int Count(uint32_t c, RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
  int width;
  void *bits = nullptr;
  HBITMAP bmp;
  HDC dc;
  HGDIOBJ old;
};

// An icon as a 32 x 32 resource image: blue where the mask is 0, the screen
// elsewhere (the left half).
std::vector<uint8_t> IconImage(int size, uint32_t color) {
  std::vector<uint8_t> d;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
  };
  put32(40);
  put32(static_cast<uint32_t>(size));
  // An icon image declares twice its real height, because the colour rows and the mask rows below
  // are counted together.
  put32(static_cast<uint32_t>(size * 2));
  put16(1);
  put16(24);
  for (int i = 0; i < 6; ++i) put32(0);
  // Rows are padded to 4 bytes. For size 16 a colour row is 48 bytes and a mask row 4, though 16
  // mask bits would fit in 2; for size 32 they are 96 and 4.
  int xorRow = ((size * 24 + 31) / 32) * 4, andRow = ((size + 31) / 32) * 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Pixels are stored blue, green, red, so the low byte of color goes first.
      d.push_back(static_cast<uint8_t>(color));
      d.push_back(static_cast<uint8_t>(color >> 8));
      d.push_back(static_cast<uint8_t>(color >> 16));
    }
    for (int p = size * 3; p < xorRow; ++p) d.push_back(0);
  }
  for (int y = 0; y < size; ++y) {
    for (int p = 0; p < andRow; ++p) {
      uint8_t bitsOn = 0;
      for (int b = 0; b < 8; ++b) {
        int x = p * 8 + b;
        // The leftmost pixel is the highest bit. Size 16 gives the mask row FF 00 00 00, size 32
        // gives FF FF 00 00. The colour under the set bits is not black, so drawing inverts the
        // screen there instead of leaving it as it was.
        if (x < size / 2) bitsOn |= static_cast<uint8_t>(0x80 >> b);  // left half transparent
      }
      d.push_back(bitsOn);
    }
  }
  return d;
}

// Appends one entry: a 32-byte header, the data, then zeros up to a multiple of 4 so that the next
// header starts aligned. The size field holds the unpadded length: the 34-byte group below is
// stored in 36 bytes.
void AddResource(std::vector<uint8_t> *res, uint16_t type, uint16_t name, const std::vector<uint8_t> &data) {
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) res->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    res->push_back(static_cast<uint8_t>(v));
    res->push_back(static_cast<uint8_t>(v >> 8));
  };
  put32(static_cast<uint32_t>(data.size()));
  put32(32);
  // 0xFFFF says that a number follows in place of a string, for the type and again for the name.
  // With both as numbers the header is exactly the 32 bytes declared above.
  put16(0xFFFF);
  put16(type);
  put16(0xFFFF);
  put16(name);
  put32(0);
  put16(0x1030);
  put16(0x0409);
  put32(0);
  put32(0);
  res->insert(res->end(), data.begin(), data.end());
  while (res->size() % 4) res->push_back(0);
}

// A resource file like the resource compiler's: an empty first entry, two
// images and a group icon 101 that lists a 16 and a 32 pixel image.
void WriteResourceFile(const std::filesystem::path &p) {
  std::vector<uint8_t> res;
  AddResource(&res, 0, 0, {});
  AddResource(&res, 3, 1, IconImage(16, 0x00FF00));
  AddResource(&res, 3, 2, IconImage(32, 0x0000FF));
  // The group's header: reserved 0, type 1 for icons, and a count of 2 that must match the number
  // of entry() calls.
  std::vector<uint8_t> group = {0, 0, 1, 0, 2, 0};
  auto entry = [&](uint8_t size, uint16_t id, uint32_t bytes) {
    // Only the low byte of id is stored, so ids must stay below 256. They must equal the names
    // given to the image entries above, since that is how the group refers to its images.
    uint8_t e[14] = {size, size, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, static_cast<uint8_t>(id), 0};
    for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<uint8_t>(bytes >> (8 * i));
    group.insert(group.end(), e, e + 14);
  };
  entry(16, 1, 0);
  entry(32, 2, 0);
  AddResource(&res, 14, 101, group);
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(res.data()),
                                           static_cast<std::streamsize>(res.size()));
}

TEST_F(WmTest, IconFromTheModuleResourceFile) {
  // A process id stands for its program file on this platform.
  HINSTANCE self = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetCurrentProcessId()));
  SetLastError(0);
  // With no resource file the error differs from that for a file that lacks the name, checked
  // below with 102. The same call must succeed once the file is written, so the failure may not be
  // remembered.
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  WriteResourceFile(base_ / "root" / "windows" / "pimg.exe.res");
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(101));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(102)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  Canvas c(40, 40);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all = {0, 0, 40, 40};
  FillRect(c.dc, &all, red);
  // The 32-pixel image is chosen (SM_CXICON on this screen) and drawn in its own size.
  EXPECT_FALSE(DrawIconEx(c.dc, 4, 4, icon, 20, 20, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Zero width and height ask for the icon's own size, so it covers 4 to 35 both ways: the
  // transparent half is x 4 to 19, the opaque half 20 to 35. The points (3, 3) and (36, 36) lie
  // just outside and stay red. The 16-pixel image would be green and end at 19.
  ASSERT_TRUE(DrawIconEx(c.dc, 4, 4, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(3, 3), 0xFF0000u);
  EXPECT_EQ(c.At(30, 30), 0x0000FFu);   // opaque half
  EXPECT_EQ(c.At(10, 10), 0xFF0000u ^ 0x0000FFu);  // transparent half: screen XOR image
  EXPECT_EQ(c.At(36, 36), 0xFF0000u);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ICON_HANDLE));
  DeleteObject(red);
}

TEST_F(WmTest, BrokenResourceFileIsRefused) {
  HINSTANCE self = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetCurrentProcessId()));
  // Read as an entry header, this claims 0x7FFFFFFF bytes of data and a 32-byte header, in a file
  // of 10 bytes.
  std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0x7F, 0x20, 0, 0, 0, 0xFF, 0xFF};
  std::filesystem::create_directories(base_ / "root" / "windows");
  std::ofstream(base_ / "root" / "windows" / "pimg.exe.res", std::ios::binary)
      .write(reinterpret_cast<const char *>(junk.data()), static_cast<std::streamsize>(junk.size()));
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(WmTest, ResourceFileIsReadOnlyInsideTheDeviceFolderAndNeverWaitedOn) {
  // "<module>.res" planted as a link to a file outside, a FIFO, a folder: no
  // icons from any of them, and no call that waits for a writer.
  HINSTANCE self = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetCurrentProcessId()));
  const std::filesystem::path res = base_ / "root" / "windows" / "pimg.exe.res";
  // This is a well-formed file, so the refusal below comes from where it lies and not from what it
  // holds.
  WriteResourceFile(base_ / "outside.res");
  std::filesystem::create_directories(res.parent_path());
  std::filesystem::create_symlink(base_ / "outside.res", res);
  SetLastError(0);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  std::filesystem::remove(res);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here; a
  // loader that did so would hang the test.
  ASSERT_EQ(::mkfifo(res.c_str(), 0644), 0);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  std::filesystem::remove(res);
  std::filesystem::create_directory(res);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  // A link that stays inside is followed.
  std::filesystem::remove(res);
  WriteResourceFile(base_ / "root" / "icons.res");
  // The relative target is resolved from the folder that holds the link, so it leads to
  // root/icons.res, still inside the device folder.
  std::filesystem::create_symlink("../icons.res", res);
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(101));
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);
}

TEST_F(WmTest, SystemIconsAreSharedAndSized) {
  HICON a = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), a);
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), a);  // shared: still there
  ICONINFO ii;
  ASSERT_TRUE(GetIconInfo(a, &ii));
  BITMAP bm;
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXICON));
  // GetIconInfo makes new bitmaps for the caller, who has to delete them even though the icon
  // itself is shared.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

TEST_F(WmTest, IconFromBitmapsWithAlpha) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  static_cast<uint32_t *>(bits)[0] = 0xFF0000FF;  // opaque blue
  static_cast<uint32_t *>(bits)[1] = 0x80FFFFFF;  // half-transparent white
  // No mask bitmap is given; the colour bitmap's top byte has to supply the transparency.
  ICONINFO ii = {TRUE, 0, 0, nullptr, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  DeleteObject(color);  // the icon keeps its own copy
  Canvas c(2, 1);
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(0, 0), 0x0000FFu);
  // White at alpha 0x80 over the black canvas gives 255 * 128 / 255 = 128, which is 0x80. The
  // tolerance of 2 allows for different rounding in the blend.
  EXPECT_NEAR(static_cast<int>(c.At(1, 0) & 0xFF), 0x80, 2);
  DestroyIcon(icon);
}

}  // namespace
