// The text functions: drawing, measuring and laying out UTF-16 text with the
// device context's font (gdi/font.h), anti-aliased over what is already there.
#include <algorithm>

#include "gdi/gdi.h"

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

// Mixes a glyph's coverage (0..255) of colour s over pixel d.
inline uint32_t Blend(uint32_t d, uint32_t s, int a) {
  // The channels are signed because a difference can be negative. Adding 127 with the sign of the
  // difference makes the truncating division round to nearest: from 200 towards 100 at coverage
  // 64, -6527 / 255 gives -25, so 175. Coverage 255 yields exactly s.
  int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
  int sr = (s >> 16) & 0xFF, sg = (s >> 8) & 0xFF, sb = s & 0xFF;
  dr += ((sr - dr) * a + (sr >= dr ? 127 : -127)) / 255;
  dg += ((sg - dg) * a + (sg >= dg ? 127 : -127)) / 255;
  db += ((sb - db) * a + (sb >= db ? 127 : -127)) / 255;
  return (uint32_t(dr) << 16) | (uint32_t(dg) << 8) | uint32_t(db);
}

// Draws coverage `cov` (w x h, row stride w) at surface point (gx, gy) in the
// colour `fg`, inside the clip rectangles.
void Paint(Surface *s, const Rects &clip, LONG gx, LONG gy, int w, int h, const uint8_t *cov, uint32_t fg) {
  RECT box = {gx, gy, gx + w, gy + h};
  std::vector<uint32_t> row;
  // The clip rectangles must be disjoint: a pixel covered by two of them would be blended twice
  // and come out too heavy.
  for (const RECT &c : clip) {
    RECT r = Intersect(box, c);
    if (RectEmpty(r)) continue;
    int n = r.right - r.left;
    row.resize(size_t(n));
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Skips the clipped rows and columns of the coverage. A glyph at gx 10 clipped at 13 starts
      // reading at column 3.
      const uint8_t *src = cov + size_t(y - gy) * w + (r.left - gx);
      if (s->bpp == 32) {
        uint32_t *p = s->Row32(y) + r.left;
        for (int i = 0; i < n; ++i)
          if (src[i]) p[i] = src[i] == 255 ? fg : Blend(p[i] & 0xFFFFFF, fg, src[i]);
        continue;
      }
      s->ReadRow(r.left, y, n, row.data());
      for (int i = 0; i < n; ++i) {
        // A monochrome pixel cannot hold a mixture, so coverage of at least half sets it and less
        // leaves it alone.
        if (s->bpp == 1) row[size_t(i)] = src[i] >= 128 ? fg : row[size_t(i)];
        else if (src[i]) row[size_t(i)] = Blend(row[size_t(i)], fg, src[i]);
      }
      s->WriteRow(r.left, y, n, row.data());
    }
  }
}

void FillClipped(Surface *s, const Rects &clip, const RECT &r, uint32_t pixel) {
  for (const RECT &c : clip) {
    RECT i = Intersect(r, c);
    if (!RectEmpty(i)) s->FillRect(i, pixel);
  }
}

// Advances of each UTF-16 unit of a line (a surrogate pair's second unit
// advances 0).
std::vector<int> Advances(const Font *font, const WCHAR *text, int n) {
  std::vector<int> adv(size_t(std::max(n, 0)), 0);
  for (int i = 0; i < n;) {
    int at = i;
    char32_t cp = NextChar(text, n, &i);
    // NextChar moves i past the whole character, so the advance goes to the index saved before the
    // call.
    adv[size_t(at)] = GlyphLocked(font, cp).advance;
  }
  return adv;
}

}  // namespace

int TextWidthLocked(const Font *font, const WCHAR *text, int n) {
  int w = 0;
  for (int a : Advances(font, text, n)) w += a;
  return w;
}

// Draws one run in three layers: background, glyphs, then underline and strike-out. Coordinates
// arrive relative to the device context and are shifted by the target's origin. With dx given, it
// must hold n entries, one for each UTF-16 unit, and the font's own advances are not used.
void DrawTextRunLocked(Dc *dc, int x, int y, const WCHAR *text, int n, const RECT *clipRect, const INT *dx) {
  Target t = TargetLocked(dc);
  if (!t.surface || n <= 0) return;
  // A copy, because clipRect narrows the clip for this call only.
  Rects clip = *t.clip;
  if (clipRect) {
    RECT c = {clipRect->left + t.origin.x, clipRect->top + t.origin.y, clipRect->right + t.origin.x,
              clipRect->bottom + t.origin.y};
    ClipToRect(&clip, c);
  }
  if (clip.empty()) return;
  const Font *font = dc->font;
  FontMetrics m = MetricsLocked(font);
  std::vector<int> adv = dx ? std::vector<int>(dx, dx + n) : Advances(font, text, n);
  long total = 0;
  for (int a : adv) total += a;
  LONG ox = x + t.origin.x, oy = y + t.origin.y;
  LONG baseline = oy + m.ascent;
  Surface *s = t.surface;
  if (dc->bkMode == OPAQUE) {
    uint32_t bg = QuantizePixel(ColorToPixel(dc->bkColor), s->bpp, s->rgb555);
    // Caller-supplied advances can add up to a negative total, so the edges are sorted: ox 100
    // with total -30 fills 70 to 100.
    RECT cell = {std::min<LONG>(ox, ox + total), oy, std::max<LONG>(ox, ox + total), oy + m.height};
    FillClipped(s, clip, cell, bg);
  }
  uint32_t fg = s->bpp == 32 ? ColorToPixel(dc->textColor) & 0xFFFFFF
                             : QuantizePixel(ColorToPixel(dc->textColor), s->bpp, s->rgb555);
  RECT bounds = BoundingBox(clip);
  LONG pen = ox;
  for (int i = 0; i < n;) {
    int at = i;
    char32_t cp = NextChar(text, n, &i);
    int step = 0;
    // Adds the advances of both units of a surrogate pair, since the caller's dx may put a
    // distance on the second one.
    for (int k = at; k < i; ++k) step += adv[size_t(k)];
    // Skips glyphs well outside the clip, with slack for ink that reaches beyond its advance. With
    // maxCharWidth 20 and a left bound of 100, a pen at 60 still draws and one at 59 does not. The
    // pen moves on either way.
    if (pen + m.maxCharWidth * 2 >= bounds.left && pen - m.maxCharWidth <= bounds.right) {
      const Glyph &g = GlyphLocked(font, cp);
      if (g.width > 0 && g.height > 0)
        Paint(s, clip, pen + g.left, baseline - g.top, g.width, g.height, g.coverage.data(), fg);
    }
    pen += step;
  }
  int thick = std::max(1, m.emPixels / 14);
  if (m.underline) {
    LONG uy = baseline + std::max(1, m.descent / 2);
    FillClipped(s, clip, RECT{std::min(ox, pen), uy, std::max(ox, pen), uy + thick}, fg);
  }
  if (m.strikeOut) {
    LONG sy = baseline - m.ascent * 3 / 10;
    FillClipped(s, clip, RECT{std::min(ox, pen), sy, std::max(ox, pen), sy + thick}, fg);
  }
}

namespace {

// Text as DrawTextW shows it: mnemonic marks taken out.
std::u16string Prepare(const WCHAR *text, int n, UINT format) {
  std::u16string out;
  for (int i = 0; i < n; ++i) {
    WCHAR c = text[i];
    // "&File" becomes "File" and "A&&B" becomes "A&B". A single mark at the very end is dropped as
    // well.
    if (c == u'&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < n && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// One line as DrawTextW lays it out: its units and their advances (tabs
// become spaces that advance to the next tab stop).
struct Line {
  // Both members have the same length, one advance for each unit, and every edit of a line has to
  // change them together.
  std::u16string text;
  std::vector<int> adv;
  int Width() const {
    int w = 0;
    for (int a : adv) w += a;
    return w;
  }
};

Line MakeLine(const Font *font, const std::u16string &text, UINT format, int tabStop) {
  Line l;
  l.text = text;
  l.adv = Advances(font, text.data(), int(text.size()));
  if (format & DT_EXPANDTABS) {
    int pos = 0;
    for (size_t i = 0; i < l.text.size(); ++i) {
      if (l.text[i] == u'\t') {
        l.text[i] = u' ';
        // Positions count from the start of the paragraph, before wrapping. With stops every 48, a
        // tab at 50 advances 46, and one exactly on a stop advances a full 48.
        l.adv[i] = tabStop - pos % tabStop;
      }
      pos += l.adv[i];
    }
  }
  return l;
}

// Splits a line at `cut` units: the first part stays in `l`, the rest is
// returned.  A cut inside a surrogate pair moves before it.
Line SplitAt(Line *l, size_t cut) {
  if (cut > 0 && cut < l->text.size() && l->text[cut] >= 0xDC00 && l->text[cut] < 0xE000 &&
      l->text[cut - 1] >= 0xD800 && l->text[cut - 1] < 0xDC00)
    --cut;
  // The tail is copied out before the two resize calls cut it off.
  Line rest;
  rest.text = l->text.substr(cut);
  rest.adv.assign(l->adv.begin() + long(cut), l->adv.end());
  l->text.resize(cut);
  l->adv.resize(cut);
  return rest;
}

// Works in two passes: the text is first cut into paragraphs at line feeds, then each paragraph is
// measured and, with DT_WORDBREAK, wrapped to maxWidth. A width of zero or less turns wrapping
// off.
std::vector<Line> BreakLines(const Font *font, const std::u16string &text, UINT format, int maxWidth, int tabStop) {
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (WCHAR c : text)
      if (c != u'\r' && c != u'\n') one.push_back(c);
    paragraphs.push_back(one);
  } else {
    std::u16string cur;
    for (WCHAR c : text) {
      if (c == u'\r') continue;
      if (c == u'\n') {
        paragraphs.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    // A final line feed adds no empty line, but empty text still yields one line, so its height is
    // that of one line.
    if (!cur.empty() || paragraphs.empty()) paragraphs.push_back(cur);
  }
  std::vector<Line> lines;
  for (const std::u16string &p : paragraphs) {
    Line l = MakeLine(font, p, format, tabStop);
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || maxWidth <= 0) {
      lines.push_back(std::move(l));
      continue;
    }
    for (;;) {
      int w = 0;
      size_t over = l.text.size();
      for (size_t i = 0; i < l.text.size(); ++i) {
        w += l.adv[i];
        if (w > maxWidth) {
          over = i;
          break;
        }
      }
      if (over == l.text.size()) {
        lines.push_back(std::move(l));
        break;
      }
      // Break after the last space before the character that overflows; a
      // word wider than the rectangle breaks before that character (keeping
      // at least one character on the line).
      size_t sp = l.text.rfind(u' ', over);
      // The search includes the overflowing unit itself, so a space that just fails to fit is
      // still a break. With advances of 10 and a width of 35, "one two" overflows at index 3 and
      // splits into "one" and "two".
      Line rest;
      if (sp != std::u16string::npos && sp > 0) {
        rest = SplitAt(&l, sp + 1);
        // The space at the break is taken off again so that it does not count in the line's width
        // when centring or right-aligning.
        l.text.pop_back();
        l.adv.pop_back();
        size_t lead = 0;
        while (lead < rest.text.size() && rest.text[lead] == u' ') ++lead;
        rest.text.erase(0, lead);
        rest.adv.erase(rest.adv.begin(), rest.adv.begin() + long(lead));
      } else {
        rest = SplitAt(&l, std::max<size_t>(over, 1));
      }
      lines.push_back(std::move(l));
      l = std::move(rest);
      // Nothing but spaces was left after the break, so no blank line is added for them.
      if (l.text.empty()) break;
    }
  }
  return lines;
}

// Ends a line that is wider than `width` with "...".
void Ellipsize(const Font *font, Line *l, int width) {
  if (l->Width() <= width) return;
  Line dots = MakeLine(font, u"...", 0, 1);
  // May be negative, in which case the loop keeps nothing. With width 50 and dots of 12, room is
  // 38, so three characters of 10 stay and the line ends up 42 wide.
  int room = width - dots.Width();
  int w = 0;
  size_t keep = 0;
  for (size_t i = 0; i < l->text.size();) {
    size_t next = i + 1;
    // Steps over a surrogate pair as one, so that the cut never leaves half of it.
    if (l->text[i] >= 0xD800 && l->text[i] < 0xDC00 && next < l->text.size()) ++next;
    int step = 0;
    for (size_t k = i; k < next; ++k) step += l->adv[k];
    if (w + step > room) break;
    w += step;
    keep = next;
    i = next;
  }
  l->text.resize(keep);
  l->adv.resize(keep);
  if (room < 0) {
    // Not even the dots fit: as many of them as do.
    while (!dots.text.empty() && dots.Width() > width) {
      dots.text.pop_back();
      dots.adv.pop_back();
    }
  }
  l->text += dots.text;
  l->adv.insert(l->adv.end(), dots.adv.begin(), dots.adv.end());
}

}  // namespace

}  // namespace cesim::gdi

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

extern "C" {

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc || !lptm) {
    SetLastError(lptm ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontMetrics m = MetricsLocked(dc->font);
  // Fields not set below read as zero.
  memset(lptm, 0, sizeof *lptm);
  lptm->tmHeight = m.height;
  lptm->tmAscent = m.ascent;
  lptm->tmDescent = m.descent;
  lptm->tmInternalLeading = m.internalLeading;
  lptm->tmAveCharWidth = m.aveCharWidth;
  lptm->tmMaxCharWidth = m.maxCharWidth;
  lptm->tmWeight = m.weight;
  lptm->tmDigitizedAspectX = lptm->tmDigitizedAspectY = wm::CurrentDisplayLocked().dpi;
  lptm->tmFirstChar = 0x20;
  lptm->tmLastChar = 0xFFFC;
  lptm->tmDefaultChar = 0xFFFD;
  lptm->tmBreakChar = u' ';
  lptm->tmItalic = m.italic ? 1 : 0;
  lptm->tmUnderlined = m.underline ? 1 : 0;
  lptm->tmStruckOut = m.strikeOut ? 1 : 0;
  // The low bit set means a variable pitch font (the platform's odd naming).
  lptm->tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : 1) | 0x06 | (m.fixedPitch ? FF_MODERN : FF_SWISS));
  lptm->tmCharSet = DEFAULT_CHARSET;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc || !psizl || c < 0 || (c > 0 && !lpString)) {
    // A bad handle is reported ahead of bad arguments here, whereas GetTextMetricsW reports its
    // null pointer first.
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  psizl->cx = TextWidthLocked(dc->font, lpString, c);
  psizl->cy = MetricsLocked(dc->font).height;
  return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCWSTR lpString, UINT c,
                        const INT *lpDx) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A count above 0x7FFFFFFF would turn negative in the cast to int below.
  if ((c > 0 && !lpString) || c > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Filled before the text so that the text lies on top, and also when c is 0, which lets a caller
  // fill a rectangle without any text.
  if ((options & ETO_OPAQUE) && lprect) FillLocked(dc, *lprect, ColorToPixel(dc->bkColor));
  DrawTextRunLocked(dc, x, y, lpString, static_cast<int>(c), (options & ETO_CLIPPED) ? lprect : nullptr, lpDx);
  return TRUE;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lprc || (!lpchText && cchText != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cchText;
  if (n < 0) {
    // A negative count means the text ends at a zero unit. Null text was already refused above for
    // any count but 0.
    n = 0;
    while (lpchText[n]) ++n;
  }
  const Font *font = dc->font;
  FontMetrics m = MetricsLocked(font);
  std::u16string text = Prepare(lpchText, n, format);
  int width = lprc->right - lprc->left;
  std::vector<Line> lines = BreakLines(font, text, format, width, 8 * m.aveCharWidth);
  // Shortening comes before measuring, so DT_CALCRECT reports the width with the dots included.
  if ((format & DT_END_ELLIPSIS) && width > 0)
    for (Line &l : lines) Ellipsize(font, &l, width);
  int height = static_cast<int>(lines.size()) * m.height;
  // Only right and bottom are changed, and nothing is drawn. The old width has already decided
  // where lines wrap.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line &l : lines) widest = std::max(widest, l.Width());
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + height;
    return height;
  }
  int top = lprc->top;
  if (format & DT_SINGLELINE) {
    // A 16-pixel line in a rectangle 40 high starts 12 below its top.
    if (format & DT_VCENTER) top = lprc->top + ((lprc->bottom - lprc->top) - m.height) / 2;
    else if (format & DT_BOTTOM) top = lprc->bottom - m.height;
  }
  const RECT *clip = (format & DT_NOCLIP) ? nullptr : lprc;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line &l = lines[i];
    int w = l.Width();
    int x = lprc->left;
    // A line wider than the rectangle sticks out evenly on both sides: width 100 and w 140 start
    // 20 left of it.
    if (format & DT_CENTER) x = lprc->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = lprc->right - w;
    // Passing the laid-out advances keeps the drawing in step with the measuring; without them a
    // tab would shrink to the width of a plain space.
    DrawTextRunLocked(dc, x, top + static_cast<int>(i) * m.height, l.text.data(), static_cast<int>(l.text.size()),
                      clip, l.adv.data());
  }
  // Measured from the top of the rectangle to the bottom of the text, so the offset of a centred
  // or bottom-aligned line counts too.
  return (top - lprc->top) + height;
}

}  // extern "C"
