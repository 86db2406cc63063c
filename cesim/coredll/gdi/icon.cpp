// Icons: the system's icons, icons from a module's resource file, icons made
// from bitmaps, and drawing them.
//
// A module on this host is a shared object without the resource section of a
// device program, so it carries its resources in a compiled resource file
// next to it: "<module file>.res", as the platform's resource compiler writes
// it.  LoadIconW reads the RT_GROUP_ICON entry and the RT_ICON image it names
// from there (DIB images of 1, 4, 8, 24 or 32 bits, or PNG images).
#include "gdi/gdi.h"
#include "files/files_internal.h"

#include <png.h>
#include <unistd.h>

#include <fstream>

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

// A module's icon takes two lookups with these types: the group entry lists the sizes on offer,
// and the entry picked there names the image by number.
constexpr WORD kRtIcon = 3;
constexpr WORD kRtGroupIcon = 14;

// Both readers build the value byte by byte, lowest byte first, so they work at offsets of any
// alignment; the caller must have checked the bounds.
uint16_t Rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A resource type or name: a number, or a string (kept upper-cased, since the
// platform compares resource names without regard to case).
struct ResId {
  // isNumber says which of the other two fields holds the identifier; the other may be stale.
  bool isNumber = true;
  WORD number = 0;
  std::u16string name;
};

// Reads one identifier at *pos and moves *pos past it. The bytes FF FF 0E 00 give the number 14
// and move four bytes; anything else is a string ended by a zero unit, so "AB" takes six.
// FindResource passes the header's end as `size`, so an unterminated string fails there and does
// not run on into the resource's data.
bool ReadResId(const uint8_t *data, size_t size, size_t *pos, ResId *out) {
  if (*pos + 2 > size) return false;
  if (Rd16(data + *pos) == 0xFFFF) {
    if (*pos + 4 > size) return false;
    out->isNumber = true;
    out->number = Rd16(data + *pos + 2);
    *pos += 4;
    return true;
  }
  out->isNumber = false;
  out->name.clear();
  for (;;) {
    if (*pos + 2 > size) return false;
    WCHAR c = Rd16(data + *pos);
    *pos += 2;
    if (!c) break;
    out->name.push_back(UpperCase(c));
  }
  return true;
}

// A number matches only a number and a string only a string; FindResource handles the "#123"
// spelling of a number itself.
bool Matches(const ResId &id, LPCWSTR want) {
  if (IS_INTRESOURCE(want)) return id.isNumber && id.number == static_cast<WORD>(reinterpret_cast<uintptr_t>(want));
  if (id.isNumber) return false;
  std::u16string w = ToU16(want);
  for (WCHAR &c : w) c = UpperCase(c);
  return id.name == w;
}

// Finds a resource in the bytes of a .res file.  Every offset is checked
// against the file's size.
bool FindResource(const std::vector<uint8_t> &file, WORD type, LPCWSTR name, std::vector<uint8_t> *out,
                  DWORD *err) {
  const uint8_t *d = file.data();
  size_t size = file.size(), pos = 0;
  // Chooses the error at the end: whether the file lacks the type altogether or only this name
  // within it.
  bool typeSeen = false;
  while (pos + 8 <= size) {
    uint32_t dataSize = Rd32(d + pos), headerSize = Rd32(d + pos + 4);
    // The order matters: headerSize is checked against what is left first, so that the subtraction
    // for dataSize cannot wrap. The minimum of 16 also makes each pass move forward.
    if (headerSize < 16 || headerSize > size - pos || dataSize > size - pos - headerSize) {
      *err = ERROR_INVALID_DATA;
      return false;
    }
    size_t p = pos + 8, headerEnd = pos + headerSize;
    ResId t, n;
    if (!ReadResId(d, headerEnd, &p, &t) || !ReadResId(d, headerEnd, &p, &n)) {
      *err = ERROR_INVALID_DATA;
      return false;
    }
    if (t.isNumber && t.number == type) {
      typeSeen = true;
      bool wantNumber = IS_INTRESOURCE(name);
      std::u16string s = wantNumber ? u"" : ToU16(name);
      bool hit = Matches(n, name);
      // A name such as "#32" also finds the resource numbered 32. A string resource literally
      // named "#32" has already matched above.
      if (!hit && !wantNumber && s.size() > 1 && s[0] == u'#' && n.isNumber) {
        unsigned long v = 0;
        bool digits = true;
        for (size_t i = 1; i < s.size(); ++i) {
          // Testing v before the next digit rejects long numbers. In "#70000" the last digit
          // arrives while v is still 7000, so the flag stays true, but 70000 cannot equal a 16-bit
          // number.
          if (s[i] < u'0' || s[i] > u'9' || v > 0xFFFF) digits = false;
          v = v * 10 + (s[i] - u'0');
        }
        hit = digits && v == n.number;
      }
      if (hit) {
        // The first match wins; later duplicates are not looked at.
        out->assign(d + headerEnd, d + headerEnd + dataSize);
        return true;
      }
    }
    size_t next = headerEnd + dataSize;
    // Entries start on multiples of four. With pos 32, a 32-byte header and 5 bytes of data, the
    // entry ends at 69 and the next begins at 72.
    next = (next + 3) & ~static_cast<size_t>(3);
    if (next <= pos) break;
    pos = next;
  }
  *err = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return false;
}


// Decodes an RT_ICON image: a DIB of twice the icon's height (colour image,
// then the AND mask), or a PNG image.
bool DecodeIconImage(const std::vector<uint8_t> &img, Icon *icon) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The content decides the format, since the group entry is not consulted for it. The length test
  // keeps memcmp inside the image.
  if (img.size() >= 8 && memcmp(img.data(), kPng, 8) == 0) {
    png_image pi;
    memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, img.data(), img.size())) return false;
    // The size limit comes before the buffer is allocated. Leaving here needs png_image_free,
    // because the read has begun; png_image_finish_read releases that state itself, whether it
    // succeeds or fails.
    if (pi.width == 0 || pi.height == 0 || pi.width > 1024 || pi.height > 1024) {
      png_image_free(&pi);
      return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it. BGRA bytes read lowest
    // first give 0xAARRGGBB: 10 20 30 FF becomes 0xFF302010.
    pi.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) return false;
    icon->width = static_cast<int>(pi.width);
    icon->height = static_cast<int>(pi.height);
    icon->hasAlpha = true;
    icon->color.resize(static_cast<size_t>(icon->width) * icon->height);
    icon->mask.assign(icon->color.size(), 0);
    for (size_t i = 0; i < icon->color.size(); ++i) icon->color[i] = Rd32(buf.data() + 4 * i);
    return true;
  }
  // The header fields read below lie within these 40 bytes.
  if (img.size() < 40) return false;
  const uint8_t *d = img.data();
  uint32_t hdr = Rd32(d);
  int32_t w = static_cast<int32_t>(Rd32(d + 4)), h2 = static_cast<int32_t>(Rd32(d + 8));
  uint16_t bpp = Rd16(d + 14);
  uint32_t compression = Rd32(d + 16), used = Rd32(d + 32);
  // The stored height counts colour image and mask together, so it must be even: 64 for an icon 32
  // high. Negative (top-down) heights and compressed images are refused. The limits on width and
  // height also keep the offset arithmetic below small.
  if (hdr < 40 || hdr > img.size() || w <= 0 || w > 1024 || h2 <= 0 || h2 > 2048 || h2 % 2 || compression != 0)
    return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  int h = h2 / 2;
  // A palette count of zero means the full palette, 16 entries at 4 bits. Above 8 bits no palette
  // is expected.
  size_t colors = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
  if (colors > 256) return false;
  size_t pal = hdr, xorOff = pal + 4 * colors;
  // Rows are padded to 32 bits. A 16 x 16 icon at 4 bits has 8-byte colour rows and 4-byte mask
  // rows; with a 40-byte header and 16 colours the colours start at 104, the mask at 232, and the
  // image ends at 296.
  size_t xorRow = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4, andRow = ((static_cast<size_t>(w) + 31) / 32) * 4;
  size_t andOff = xorOff + xorRow * h;
  // The palette and colour rows must be complete, and this one test covers both. The mask may be
  // missing: its entries then stay 0 and every pixel is drawn.
  if (andOff > img.size()) return false;
  bool haveMask = andOff + andRow * h <= img.size();
  icon->width = w;
  icon->height = h;
  icon->color.assign(static_cast<size_t>(w) * h, 0);
  icon->mask.assign(icon->color.size(), 0);
  bool alpha = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t *row = d + xorOff + xorRow * static_cast<size_t>(h - 1 - y);  // bottom-up
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      if (bpp == 32) {
        v = Rd32(row + 4 * x);
        // One nonzero top byte is enough to treat the image as having alpha. If all are zero, the
        // icon is drawn through its mask instead; taking the zeros as alpha would make it
        // invisible.
        if (v >> 24) alpha = true;
      } else if (bpp == 24) {
        v = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      } else {
        // The leftmost pixel sits in the highest bits: a 4-bit byte 0x3A holds index 3, then index
        // 10.
        unsigned index = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                                        : (row[x / 8] >> (7 - x % 8)) & 1;
        // A short palette can leave indexes without an entry; they take entry 0, which exists
        // because `colors` is at least 1 here.
        if (index >= colors) index = 0;
        v = Rd32(d + pal + 4 * index) & 0xFFFFFF;
      }
      icon->color[static_cast<size_t>(y) * w + x] = v;
      if (haveMask) {
        const uint8_t *m = d + andOff + andRow * static_cast<size_t>(h - 1 - y);
        icon->mask[static_cast<size_t>(y) * w + x] = (m[x / 8] >> (7 - x % 8)) & 1;
      }
    }
  }
  icon->hasAlpha = alpha;
  if (!alpha) {
    // Without alpha the colours must be plain 0x00RRGGBB, as Icon promises.
    for (uint32_t &v : icon->color) v &= 0xFFFFFF;
  }
  return true;
}

// Loads a group icon of a module from its resource file.
bool LoadModuleIcon(HINSTANCE inst, LPCWSTR name, int wantSize, Icon *icon, DWORD *err) {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(inst, path, MAX_PATH);
  // A result of MAX_PATH or more means the path was cut short, and a cut path would name another
  // file.
  if (n == 0 || n >= MAX_PATH) {
    *err = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  // The resources sit beside the module as "<module>.res", read as every
  // device file is (a link out of the device folder or a special file there
  // gives no resources).
  std::u16string resources = std::u16string(path, n) + u".res";
  DWORD openError = 0;
  int fd = OpenDeviceFileForReading(resources.c_str(), nullptr, nullptr, &openError);
  std::vector<uint8_t> file;
  // At most 64 MB is read. The reason a read failed is dropped: the caller sees missing resource
  // data in each case.
  bool read = fd >= 0 && ReadWholeFile(fd, size_t(64) << 20, &file, &openError);
  if (fd >= 0) ::close(fd);
  if (!read) {
    *err = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  std::vector<uint8_t> group;
  if (!FindResource(file, kRtGroupIcon, name, &group, err)) return false;
  // The group begins with six bytes, the type at offset 2 (1 for icons) and the count at offset 4,
  // followed by 14-byte entries.
  if (group.size() < 6 || Rd16(group.data() + 2) != 1) {
    *err = ERROR_INVALID_DATA;
    return false;
  }
  size_t count = Rd16(group.data() + 4);
  if (count == 0 || 6 + 14 * count > group.size()) {
    *err = ERROR_INVALID_DATA;
    return false;
  }
  // The first entry of exactly the wanted width is taken, otherwise entry 0 at its own size.
  // Colour depth plays no part and nothing is scaled. The width is one byte, so 256 is stored as
  // 0.
  size_t pick = 0;
  for (size_t i = 0; i < count; ++i) {
    int w = group[6 + 14 * i];
    if ((w == 0 ? 256 : w) == wantSize) {
      pick = i;
      break;
    }
  }
  // The image's number is at offset 12 of the entry: for entry 1 that is byte 6 + 14 + 12 = 32 of
  // the group.
  WORD id = Rd16(group.data() + 6 + 14 * pick + 12);
  std::vector<uint8_t> image;
  if (!FindResource(file, kRtIcon, MAKEINTRESOURCEW(id), &image, err)) return false;
  if (!DecodeIconImage(image, icon)) {
    *err = ERROR_INVALID_DATA;
    return false;
  }
  return true;
}

// The system's application icon: a small window picture.
void MakeSystemIcon(int size, int kind, Icon *icon) {
  icon->width = icon->height = size;
  icon->color.assign(static_cast<size_t>(size) * size, 0);
  // Mask 1 with colour 0 leaves the screen as it is, so the margin outside the picture is
  // transparent.
  icon->mask.assign(icon->color.size(), 1);
  uint32_t accent = kind == 0 ? 0x0000A0 : kind == 1 ? 0xC00000 : 0x008000;
  // At size 32 the margin is 4: the picture covers 4 to 27 both ways, its black border lies on 4
  // and 27, and the title band, up to y = 9, has the accent colour.
  int m = size / 8;
  for (int y = m; y < size - m; ++y) {
    for (int x = m; x < size - m; ++x) {
      bool border = y == m || y == size - m - 1 || x == m || x == size - m - 1;
      bool title = y < m + size / 5;
      icon->color[static_cast<size_t>(y) * size + x] = border ? 0x000000 : title ? accent : 0xFFFFFF;
      icon->mask[static_cast<size_t>(y) * size + x] = 0;
    }
  }
}

int IconSizeLocked() { return wm::SystemMetricLocked(SM_CXICON); }

}  // namespace

// Draws at the icon's own size, one clip rectangle at a time: each visible piece of a row is read
// from the surface, combined with the icon and written back. Drawing to a window that is gone does
// nothing.
void DrawIconLocked(Dc *dc, int x, int y, const Icon &icon, UINT flags) {
  Target t = TargetLocked(dc);
  if (!t.surface) return;
  RECT r = {x + t.origin.x, y + t.origin.y, x + t.origin.x + icon.width, y + t.origin.y + icon.height};
  bool useMask = (flags & DI_MASK) != 0, useImage = (flags & DI_IMAGE) != 0;
  std::vector<uint32_t> row;
  for (const RECT &c : *t.clip) {
    RECT i = Intersect(r, c);
    if (RectEmpty(i)) continue;
    int n = i.right - i.left;
    row.resize(static_cast<size_t>(n));
    for (LONG yy = i.top; yy < i.bottom; ++yy) {
      t.surface->ReadRow(i.left, yy, n, row.data());
      // The index of the piece's first pixel in the icon. A 32-wide icon at (100, 50) cut by a
      // clip starting at (110, 52) begins at 2 * 32 + 10 = 74. The intersection above keeps the
      // index inside the icon.
      size_t base = static_cast<size_t>(yy - r.top) * icon.width + static_cast<size_t>(i.left - r.left);
      for (int k = 0; k < n; ++k) {
        uint32_t src = icon.color[base + k];
        uint32_t &dst = row[k];
        if (icon.hasAlpha && useImage) {
          uint32_t a = src >> 24;
          // Without DI_MASK the alpha is ignored and the image is copied opaque.
          if (!useMask) a = 255;
          uint32_t out = 0;
          for (int sh = 0; sh <= 16; sh += 8) {
            uint32_t s = (src >> sh) & 0xFF, d = (dst >> sh) & 0xFF;
            // Adding 127 rounds to the nearest value: 200 over 100 with alpha 128 gives (25600 +
            // 12700 + 127) / 255 = 150.
            out |= ((s * a + d * (255 - a) + 127) / 255) << sh;
          }
          dst = out;
          continue;
        }
        // The AND step must precede the XOR. Where the mask is 0 the pixel is cleared and the XOR
        // then puts the icon's colour there; where it is 1 the screen stays, and a nonzero colour
        // inverts its bits.
        if (useMask) dst = icon.mask[base + k] ? dst : 0;
        if (useImage) dst = useMask ? (dst ^ (src & 0xFFFFFF)) : (src & 0xFFFFFF);
      }
      t.surface->WriteRow(i.left, yy, n, row.data());
    }
  }
}

}  // namespace cesim::gdi

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

extern "C" {

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  if (!lpIconName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int size;
  {
    // Held only to read the size, so that the module's file is read below without blocking the
    // window manager.
    Lock lk(WmMutex());
    size = IconSizeLocked();
  }
  auto icon = std::make_unique<Icon>();
  if (!hInstance) {
    // A string name becomes 0 and so fails the range check: system icons are found by number only.
    uintptr_t id = IS_INTRESOURCE(lpIconName) ? reinterpret_cast<uintptr_t>(lpIconName) : 0;
    if (id < 32512 || id > 32516) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    // One shared icon per kind and size, as the system keeps its icons.
    static std::vector<std::pair<uintptr_t, HICON>> *shared = new std::vector<std::pair<uintptr_t, HICON>>;
    Lock lk(WmMutex());
    // Number 32512 at size 32 gives the key 32512032; keys stay distinct for sizes below 1000.
    uintptr_t key = id * 1000 + static_cast<uintptr_t>(size);
    for (auto &e : *shared) {
      if (e.first == key && FindLocked<Icon>(e.second, Kind::Icon)) return e.second;
    }
    // Five numbers share three pictures: 32515 looks like 32512, and 32516 like 32513.
    MakeSystemIcon(size, static_cast<int>(id - 32512) % 3, icon.get());
    // Both flags are needed: `shared` makes DestroyIcon leave the icon, and `stock` keeps it when
    // a process ends or the device shuts down. The handle in the list thus stays usable.
    icon->shared = true;
    icon->stock = true;
    HICON h = static_cast<HICON>(AddObjectLocked(std::move(icon)));
    shared->push_back({key, h});
    return h;
  }
  DWORD err = 0;
  if (!LoadModuleIcon(hInstance, lpIconName, size, icon.get(), &err)) {
    SetLastError(err);
    return nullptr;
  }
  Lock lk(WmMutex());
  return static_cast<HICON>(AddObjectLocked(std::move(icon)));
}

// Copies the pixels into a new icon, so the caller's bitmaps are not referred to afterwards.
// Either bitmap may be left out, but not both.
HICON WINAPI CreateIconIndirect(PICONINFO piconinfo) {
  if (!piconinfo || (!piconinfo->hbmMask && !piconinfo->hbmColor)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lk(WmMutex());
  Bitmap *mask = piconinfo->hbmMask ? FindLocked<Bitmap>(piconinfo->hbmMask, Kind::Bitmap) : nullptr;
  Bitmap *color = piconinfo->hbmColor ? FindLocked<Bitmap>(piconinfo->hbmColor, Kind::Bitmap) : nullptr;
  // A null handle means "not given"; one that is given but is no bitmap is an error.
  if ((piconinfo->hbmMask && !mask) || (piconinfo->hbmColor && !color)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto icon = std::make_unique<Icon>();
  if (color) {
    icon->width = color->surface.width;
    icon->height = color->surface.height;
  } else {
    icon->width = mask->surface.width;
    icon->height = mask->surface.height / 2;  // AND mask above the XOR image
  }
  // A mask must match the width exactly and be at least as high, since the loop reads a mask row
  // for every icon row.
  if (icon->width <= 0 || icon->height <= 0 ||
      (mask && (mask->surface.width != icon->width || mask->surface.height < icon->height))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t n = static_cast<size_t>(icon->width) * icon->height;
  icon->color.assign(n, 0);
  icon->mask.assign(n, 0);
  std::vector<uint32_t> row(static_cast<size_t>(icon->width));
  bool alpha = false;
  for (int y = 0; y < icon->height; ++y) {
    uint32_t *out = icon->color.data() + static_cast<size_t>(y) * icon->width;
    if (color) {
      if (color->surface.bpp == 32) {
        // The whole 32-bit value is copied because its top byte may carry alpha, which the loop
        // below looks for.
        memcpy(out, color->surface.Row32(y), static_cast<size_t>(icon->width) * 4);
        for (int x = 0; x < icon->width; ++x)
          if (out[x] >> 24) alpha = true;
      } else {
        color->surface.ReadRow(0, y, icon->width, out);
      }
    } else {
      // Without a colour bitmap the image is the lower half of the mask bitmap: a 32 x 64 mask
      // makes a 32 x 32 icon whose colours start at row 32.
      mask->surface.ReadRow(0, y + icon->height, icon->width, out);
    }
    if (mask) {
      mask->surface.ReadRow(0, y, icon->width, row.data());
      for (int x = 0; x < icon->width; ++x) icon->mask[static_cast<size_t>(y) * icon->width + x] = row[x] ? 1 : 0;
    }
  }
  // Without a mask a colour bitmap shows whole, or through its alpha channel.
  icon->hasAlpha = alpha && (!mask || color->surface.bpp == 32);
  if (!icon->hasAlpha) {
    for (uint32_t &v : icon->color) v &= 0xFFFFFF;
  }
  return static_cast<HICON>(AddObjectLocked(std::move(icon)));
}

// Hands out two new bitmaps, which the caller must delete.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (!piconinfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int w, h;
  std::vector<uint32_t> color;
  std::vector<uint8_t> mask;
  {
    // The pixels are copied and the mutex released before CreateBitmap, a GDI call that takes it
    // itself.
    Lock lk(WmMutex());
    Icon *icon = FindLocked<Icon>(hIcon, Kind::Icon);
    if (!icon) {
      SetLastError(ERROR_INVALID_ICON_HANDLE);
      return FALSE;
    }
    w = icon->width;
    h = icon->height;
    color = icon->color;
    mask = icon->mask;
  }
  HBITMAP hc = CreateBitmap(w, h, 1, 32, nullptr);
  HBITMAP hm = CreateBitmap(w, h, 1, 1, nullptr);
  if (!hc || !hm) {
    // If only one bitmap could be made it is freed, so a failure leaves nothing behind.
    if (hc) DeleteObject(hc);
    if (hm) DeleteObject(hm);
    return FALSE;
  }
  Lock lk(WmMutex());
  Bitmap *bc = FindLocked<Bitmap>(hc, Kind::Bitmap);
  Bitmap *bm = FindLocked<Bitmap>(hm, Kind::Bitmap);
  for (int y = 0; y < h; ++y) {
    memcpy(bc->surface.Row32(y), color.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
    for (int x = 0; x < w; ++x) bm->surface.Row(y)[x] = mask[static_cast<size_t>(y) * w + x];
  }
  piconinfo->fIcon = TRUE;
  // Icons store no hot spot, so the centre is reported: (16, 16) for a 32 x 32 icon.
  piconinfo->xHotspot = static_cast<DWORD>(w / 2);
  piconinfo->yHotspot = static_cast<DWORD>(h / 2);
  piconinfo->hbmColor = hc;
  piconinfo->hbmMask = hm;
  return TRUE;
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  Lock lk(WmMutex());
  Icon *icon = FindLocked<Icon>(hIcon, Kind::Icon);
  if (!icon) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // Destroying a system icon succeeds without effect, since LoadIconW gives the same handle to
  // other callers.
  if (!icon->shared) FreeObjectLocked(hIcon);
  return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                       HBRUSH hbrFlickerFreeDraw, UINT diFlags) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Icon *icon = FindLocked<Icon>(hIcon, Kind::Icon);
  if (!icon) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // There is no stretching: a size must be 0 (the icon's own) or equal to the icon's, so a 32 x 32
  // icon takes 0 or 32. Animation steps and a background brush are refused, and at least one of
  // DI_MASK and DI_IMAGE must be set.
  if ((cxWidth != 0 && cxWidth != icon->width) || (cyWidth != 0 && cyWidth != icon->height) || istepIfAniCur ||
      hbrFlickerFreeDraw || !(diFlags & DI_NORMAL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DrawIconLocked(dc, xLeft, yTop, *icon, diFlags);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // extern "C"
