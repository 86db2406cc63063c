// The device's fonts with FreeType: faces, sizes, metrics, glyphs, and
// CreateFontIndirectW.
#include "gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "gdi/gdi.h"

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

// Values index kFaceFiles, Engine::faces and Engine::faceSize and go into the instance cache key,
// so the order here must match the table below and kFaceCount must stay last. A font is first
// matched to one of the four DejaVu faces by pitch and weight; kFallback is consulted per
// character, only when the matched face has no glyph.
enum FaceId { kSans, kSansBold, kMono, kMonoBold, kFallback, kFaceCount };

struct FaceFile {
  const char *path;
  const char *package;
};

const FaceFile kFaceFiles[kFaceCount] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "fonts-droid-fallback"},
};

// Limits requested heights and computed em sizes alike, which also keeps a height within its 20
// bits of the instance key.
constexpr int kMaxEmPixels = 1000;
// Counted over all instances together, not per font.
constexpr size_t kMaxCachedGlyphs = 20000;

// One size and style of a face: its metrics and the glyphs drawn so far.
struct Instance {
  FontMetrics metrics{};
  FaceId face = kSans;
  bool synthBold = false;  // the face has no bold: embolden outlines
  // References to elements survive later insertions and rehashing, which lets GlyphLocked return
  // one. Only clearing the map ends them.
  std::unordered_map<char32_t, Glyph> glyphs;
};

struct Engine {
  FT_Library library = nullptr;
  bool started = false;
  FT_Face faces[kFaceCount] = {};
  // Starts at 0, which no caller asks for since em sizes are at least 1, so the first use of a
  // face sets its size.
  int faceSize[kFaceCount] = {};  // pixel size last set on each face
  // Fonts keep raw pointers to these instances in Font::drawn, so entries are held by unique_ptr
  // and are not removed.
  std::map<uint64_t, std::unique_ptr<Instance>> instances;
  size_t glyphCount = 0;
};

// Allocated once and not destroyed, so it stays usable while other statics are torn down at exit.
Engine &E() {
  static Engine *e = new Engine;
  return *e;
}

void StartLocked() {
  Engine &e = E();
  if (e.started) return;
  // Set before the attempt, so a failed start is reported once and not retried for each text call.
  e.started = true;
  if (FT_Init_FreeType(&e.library) != 0) {
    std::fprintf(stderr, "cesim: FreeType could not start: text is drawn as boxes\n");
    e.library = nullptr;
    return;
  }
  for (int i = 0; i < kFaceCount; ++i) {
    if (FT_New_Face(e.library, kFaceFiles[i].path, 0, &e.faces[i]) != 0) {
      e.faces[i] = nullptr;
      std::fprintf(stderr, "cesim: cannot open the font %s (Debian package %s)%s\n", kFaceFiles[i].path,
                   kFaceFiles[i].package,
                   i == kSans ? ": text is drawn as boxes" : i == kFallback ? ": characters DejaVu lacks are boxes" : "");
    }
  }
}

// A face has one current size shared by all instances using it. Code that reads size metrics or
// loads glyphs must therefore get the face here first, with its own px. Returns null when the face
// is missing or refuses the size.
FT_Face FaceLocked(FaceId id, int px) {
  Engine &e = E();
  FT_Face f = e.faces[id];
  if (!f) return nullptr;
  if (e.faceSize[id] != px) {
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px)) != 0) return nullptr;
    e.faceSize[id] = px;
  }
  return f;
}

int Dpi() { return wm::CurrentDisplayLocked().dpi; }

// Compares without regard to ASCII case. "mono" and "courier" match anywhere in the name, so
// "Courier New" counts; the other names must match whole.
bool IsFixedPitchName(const WCHAR *name) {
  std::u16string n;
  // The LF_FACESIZE bound stops the scan when the name has no terminator.
  for (int i = 0; i < LF_FACESIZE && name[i]; ++i) {
    char16_t c = name[i];
    n += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
  }
  return n.find(u"mono") != std::u16string::npos || n.find(u"courier") != std::u16string::npos ||
         n == u"fixedsys" || n == u"terminal" || n == u"consolas" || n == u"lucida console";
}

// The em size in pixels for a font's lfHeight.
int EmPixelsLocked(const LOGFONTW &lf, FaceId face) {
  int dpi = Dpi();
  long h = lf.lfHeight;
  int px;
  if (h == 0) {
    // Points to pixels, rounded to nearest: at 96 dpi, (8 * 96 + 36) / 72 gives 11.
    px = (kSystemFontPoints * dpi + 36) / 72;
  } else if (h < 0) {
    // A negative height is the em size itself, so -13 gives 13. The limit is tested before
    // negating, so the most negative value cannot overflow.
    px = h < -kMaxEmPixels ? kMaxEmPixels : static_cast<int>(-h);
  } else {
    // A positive height is a cell height, scaled by em units over line units. With 2000 units per
    // em and a line of 2400, a cell of 24 gives (48000 + 1200) / 2400 = 20. FreeType's descender
    // is negative, so subtracting it adds its depth. FindInstanceLocked may still shrink the
    // result.
    long cell = h > kMaxEmPixels ? kMaxEmPixels : h;
    FT_Face f = E().faces[face];
    if (f && f->units_per_EM > 0 && f->ascender - f->descender > 0)
      px = static_cast<int>((cell * f->units_per_EM + (f->ascender - f->descender) / 2) / (f->ascender - f->descender));
    else
      px = static_cast<int>(cell * 4 / 5);
  }
  if (px < 1) px = 1;
  if (px > kMaxEmPixels) px = kMaxEmPixels;
  return px;
}

// The line metrics of a face at an em size in pixels.
FontMetrics LineMetricsLocked(FaceId face, int px) {
  FontMetrics m{};
  FT_Face f = FaceLocked(face, px);
  if (f) {
    // FreeType gives these in 64ths of a pixel. They round up so no part of a line is cut off:
    // 1153 (just over 18) becomes 19.
    m.ascent = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
    m.descent = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
    m.maxCharWidth = static_cast<int>((f->size->metrics.max_advance + 63) >> 6);
    TT_OS2 *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0 && f->units_per_EM > 0)
      m.aveCharWidth = (os2->xAvgCharWidth * px + f->units_per_EM / 2) / f->units_per_EM;
    else
      m.aveCharWidth = px / 2;
  } else {
    // No font: boxes of 3/5 em.
    m.ascent = (px * 9 + 9) / 10;
    // For an em of 20 the boxes get ascent 18, descent 5 and width 12.
    m.descent = (px + 3) / 4;
    m.aveCharWidth = m.maxCharWidth = (px * 3 + 4) / 5;
  }
  if (m.aveCharWidth < 1) m.aveCharWidth = 1;
  if (m.maxCharWidth < m.aveCharWidth) m.maxCharWidth = m.aveCharWidth;
  m.height = m.ascent + m.descent;
  return m;
}

Instance *FindInstanceLocked(const Font *font);

// Remembers the instance in the font and looks it up again only when the screen density changes.
// The shortcut doesn't compare font->lf, so changing lf after the first use would go unnoticed
// unless drawn is reset.
Instance *InstanceLocked(const Font *font) {
  int dpi = Dpi();
  if (font->drawn && font->drawnDpi == dpi) return static_cast<Instance *>(font->drawn);
  Instance *inst = FindInstanceLocked(font);
  font->drawn = inst;
  font->drawnDpi = dpi;
  return inst;
}

Instance *FindInstanceLocked(const Font *font) {
  StartLocked();
  Engine &e = E();
  const LOGFONTW &lf = font->lf;
  // There are only two weights of each face, so everything from 600 up uses the bold one.
  bool bold = lf.lfWeight >= FW_SEMIBOLD;
  bool mono = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || IsFixedPitchName(lf.lfFaceName);
  FaceId face = mono ? (bold ? kMonoBold : kMono) : (bold ? kSansBold : kSans);
  bool synthBold = false;
  // Without the bold file the regular face stands in, and RenderLocked thickens its outlines.
  if (!e.faces[face] && bold) {
    face = mono ? kMono : kSans;
    synthBold = true;
  }
  // This face may be missing too; the metrics and glyphs then fall back to boxes.
  if (!e.faces[face]) face = kSans;
  // Found by what decides its size and style: the font's height on this
  // screen, the face and the style.
  int dpi = Dpi();
  long height = lf.lfHeight < -kMaxEmPixels ? -kMaxEmPixels : lf.lfHeight > kMaxEmPixels ? kMaxEmPixels : lf.lfHeight;
  // Each property has its own bits: height from 44, density from 32, weight from 16, face from 8,
  // style flags below. A height of -12 is stored as 0xFFFF4, apart from any positive height
  // allowed. Anything new that affects metrics or glyphs must be added here, or differing fonts
  // would share an instance.
  uint64_t key = (uint64_t(uint32_t(height) & 0xFFFFF) << 44) | (uint64_t(dpi & 0xFFF) << 32) |
                 (uint64_t(lf.lfWeight & 0x3FF) << 16) | (uint64_t(face) << 8) | (synthBold ? 16 : 0) |
                 (lf.lfStrikeOut ? 8 : 0) | (lf.lfItalic ? 2 : 0) | (lf.lfUnderline ? 1 : 0);
  auto it = e.instances.find(key);
  if (it != e.instances.end()) return it->second.get();

  // For a cell height this is only a starting point: ascent and descent round up separately, so
  // the line can come out taller than asked. Negative heights skip the shrinking, as they don't
  // limit the line.
  int px = EmPixelsLocked(lf, face);
  // A cell height: the largest size whose lines are no taller.
  if (height > 0)
    while (px > 1 && LineMetricsLocked(face, px).height > height) --px;
  auto inst = std::make_unique<Instance>();
  inst->face = face;
  inst->synthBold = synthBold;
  FontMetrics &m = inst->metrics;
  m.emPixels = px;
  m.weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : static_cast<int>(lf.lfWeight);
  m.italic = lf.lfItalic != 0;
  m.underline = lf.lfUnderline != 0;
  m.strikeOut = lf.lfStrikeOut != 0;
  m.fixedPitch = mono;
  // Copied field by field because LineMetricsLocked leaves the em size, weight and style at zero.
  FontMetrics lm = LineMetricsLocked(face, px);
  m.ascent = lm.ascent;
  m.descent = lm.descent;
  m.height = lm.height;
  m.aveCharWidth = lm.aveCharWidth;
  m.maxCharWidth = lm.maxCharWidth;
  m.internalLeading = m.height > px ? m.height - px : 0;
  Instance *raw = inst.get();
  e.instances[key] = std::move(inst);
  return raw;
}

// A hollow box of the size of a capital letter, for when there is no font.
Glyph BoxGlyph(const FontMetrics &m) {
  // With an average width of 12 and an ascent of 18 the box is 11 by 12, leaving a pixel between
  // neighbours and standing on the baseline.
  Glyph g;
  g.advance = m.aveCharWidth;
  g.width = g.advance > 2 ? g.advance - 1 : 1;
  g.height = m.ascent * 7 / 10 > 2 ? m.ascent * 7 / 10 : 2;
  g.left = 0;
  g.top = g.height;
  g.coverage.assign(size_t(g.width) * g.height, 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (y == 0 || y == g.height - 1 || x == 0 || x == g.width - 1) g.coverage[size_t(y) * g.width + x] = 255;
  return g;
}

Glyph RenderLocked(const Instance &inst, char32_t cp) {
  Engine &e = E();
  const FontMetrics &m = inst.metrics;
  FaceId id = inst.face;
  FT_Face f = FaceLocked(id, m.emPixels);
  if (!f) return BoxGlyph(m);
  FT_UInt index = FT_Get_Char_Index(f, cp);
  bool synthBold = inst.synthBold;
  // Glyph index 0 means the face lacks the character. If the fallback lacks it too, f and index
  // stay as they were and the main face's missing-character glyph is drawn.
  if (index == 0 && e.faces[kFallback]) {
    FT_Face fb = FaceLocked(kFallback, m.emPixels);
    FT_UInt fi = fb ? FT_Get_Char_Index(fb, cp) : 0;
    if (fi) {
      f = fb;
      index = fi;
      // The fallback has no bold file, so the requested weight decides, not whether the main face
      // needed thickening.
      synthBold = m.weight >= FW_SEMIBOLD;
    }
  }
  // Embedded bitmaps are refused because emboldening and slanting work on outlines.
  if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return BoxGlyph(m);
  FT_GlyphSlot slot = f->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (synthBold) FT_GlyphSlot_Embolden(slot);
    if (m.italic) {
      // 16.16 fixed point: 0x3800 is 0.21875, so a point 16 pixels above the baseline moves 3.5
      // pixels right. The advance is not changed.
      FT_Matrix shear = {0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  Glyph g;
  // Read after emboldening, which can widen it, and before rendering, so a glyph that fails to
  // render still moves the pen.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_Bitmap &b = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(b.width);
  g.height = static_cast<int>(b.rows);
  // A space ends here: no image, but its advance is kept.
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || g.width <= 0 || g.height <= 0) {
    g.width = g.height = 0;
    return g;
  }
  g.coverage.resize(size_t(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    // Rows may be padded, and a negative pitch means the bottom row is stored first, so each row
    // is located separately and packed to exactly g.width bytes.
    const unsigned char *row = b.pitch >= 0 ? b.buffer + ptrdiff_t(y) * b.pitch
                                            : b.buffer + ptrdiff_t(g.height - 1 - y) * -b.pitch;
    std::memcpy(&g.coverage[size_t(y) * g.width], row, size_t(g.width));
  }
  return g;
}

}  // namespace

LOGFONTW SystemLogFont() {
  LOGFONTW lf;
  // Leaves lfHeight at 0, which stands for the system size.
  std::memset(&lf, 0, sizeof lf);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  const char16_t name[] = u"Tahoma";
  std::memcpy(lf.lfFaceName, name, sizeof name);
  return lf;
}

FontMetrics MetricsLocked(const Font *font) { return InstanceLocked(font)->metrics; }

// The reference lasts until the cache is next emptied, which any later call for an uncached
// character may do. Use or copy the glyph before asking for another.
const Glyph &GlyphLocked(const Font *font, char32_t cp) {
  Engine &e = E();
  Instance *inst = InstanceLocked(font);
  auto it = inst->glyphs.find(cp);
  if (it != inst->glyphs.end()) return it->second;
  if (e.glyphCount >= kMaxCachedGlyphs) {
    // Only the glyphs go; the instances stay because fonts point to them. This comes before the
    // insertion so the new glyph survives.
    for (auto &kv : e.instances) kv.second->glyphs.clear();
    e.glyphCount = 0;
  }
  ++e.glyphCount;
  return inst->glyphs.emplace(cp, RenderLocked(*inst, cp)).first->second;
}

// Needs *i < n on entry. It consumes at least one unit, so a loop over the text ends.
char32_t NextChar(const WCHAR *s, int n, int *i) {
  char32_t c = s[*i];
  ++*i;
  if (c >= 0xD800 && c < 0xDC00) {
    if (*i < n && s[*i] >= 0xDC00 && s[*i] < 0xE000) {
      // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[*i]) - 0xDC00);
      ++*i;
      return c;
    }
    // The unit after a lone high surrogate is not consumed; it is read as a character of its own
    // next time.
    return 0xFFFD;
  }
  if (c >= 0xDC00 && c < 0xE000) return 0xFFFD;
  return c;
}

}  // namespace cesim::gdi

using namespace cesim;
using namespace cesim::gdi;

extern "C" HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lk(WmMutex());
  auto f = std::make_unique<Font>();
  f->lf = *lplf;
  // Ends the name even if the caller filled the whole array.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(AddObjectLocked(std::move(f)));
}

namespace cesim::gdi {

// With a null pv it returns the size needed; a short buffer is an error and nothing is written.
int FontObjectLocked(const Font *font, int c, void *pv) {
  if (!pv) return sizeof(LOGFONTW);
  if (c < static_cast<int>(sizeof(LOGFONTW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Works on a copy so the font keeps height 0 and still follows the screen density. At 96 dpi the
  // caller sees -11.
  LOGFONTW lf = font->lf;
  // The system size as the font is drawn on this display.
  if (lf.lfHeight == 0) lf.lfHeight = -MetricsLocked(font).emPixels;
  std::memcpy(pv, &lf, sizeof lf);
  return sizeof(LOGFONTW);
}

}  // namespace cesim::gdi
