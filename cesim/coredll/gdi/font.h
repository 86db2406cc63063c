// The device's fonts: outline fonts from the host (FreeType), their metrics
// and their anti-aliased glyphs.  Guarded by the window manager's mutex, as
// the rest of the GDI.
//
// Faces (Debian packages): DejaVu Sans and DejaVu Sans Bold for proportional
// text, DejaVu Sans Mono (and Bold) for fixed pitch (fonts-dejavu-core), and
// Droid Sans Fallback Full for the characters those lack, CJK among them
// (fonts-droid-fallback).  They are looked for at their Debian paths when
// text is first measured or drawn; a missing face is reported once on
// standard error, and without DejaVu Sans text is drawn as hollow boxes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace cesim::gdi {

struct Font;

// A font as drawn on the current display.
struct FontMetrics {
  int emPixels;         // the characters' em height
  int height;           // ascent + descent: the line height
  int ascent;           // cell top to baseline
  int descent;
  int internalLeading;  // height - emPixels
  int aveCharWidth;
  int maxCharWidth;
  int weight;
  bool italic, underline, strikeOut, fixedPitch;
};

// One character's image: coverage 0..255, `width` x `height` bytes, placed
// with its top left at (pen x + left, baseline - top).
struct Glyph {
  int advance = 0;
  int left = 0, top = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

// The system font's size in points (the stock SYSTEM_FONT, lfHeight 0).
constexpr int kSystemFontPoints = 8;

// The default LOGFONTW of a new font object (the system font).
LOGFONTW SystemLogFont();
// The font's metrics, and a character's glyph (a code point; characters no
// face has draw as the main face's missing-character box).
FontMetrics MetricsLocked(const Font *font);
const Glyph &GlyphLocked(const Font *font, char32_t cp);

// The next character of UTF-16 text at *i (moved past it): a surrogate pair
// is one character, a lone surrogate is U+FFFD.
char32_t NextChar(const WCHAR *s, int n, int *i);

}  // namespace cesim::gdi
