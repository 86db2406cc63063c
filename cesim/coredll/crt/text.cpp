// Text helpers of coredll (UTF-8/UTF-16, case folding) and the wide string
// functions of the device's C runtime.
#include "internal/core.h"
#include "scan.h"

#include <climits>
#include <cstdint>

namespace cesim {

// Converts text between UTF-8 and UTF-16, folds case, and supplies the wide string and number
// functions of the runtime. Malformed UTF-8 and lone surrogates turn into U+FFFD, so the
// conversions do not fail on bad input. Two foldings live side by side: FoldCase and UpperCase
// cover ASCII and Latin-1 and serve towlower, towupper, _wcslwr and _wcsupr, while _wcsicmp and
// _wcsnicmp use the ASCII-only FoldAscii. The number functions share ParseNumber and differ in how
// they bring its result into 32 bits.
std::u16string Utf8ToUtf16(const std::string &s) {
  std::u16string out;
  out.reserve(s.size());
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned c = p[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
      // characters.
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text costs one U+FFFD for each byte left: E2 82 at the
    // end gives two, since 82 is then looked at on its own and cannot start a character.
    if (i + len > n) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // reject overlong forms, surrogates and values beyond U+10FFFF
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Moves on by one byte, not by len, so a valid character right after a broken lead byte is
      // kept.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Expects a code point up to U+10FFFF that is not a surrogate; Utf16ToUtf8 replaces lone
// surrogates before calling.
static void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

static std::string Utf16ToUtf8(const char16_t *s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // A high surrogate counts only with a low one right behind it, and i + 1 < n keeps the look
    // ahead inside the text. The extra ++i skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Converts by length, so embedded NULs are kept; the pointer form below stops at the first NUL.
std::string Utf16ToUtf8(const std::u16string &s) { return Utf16ToUtf8(s.data(), s.size()); }

std::string Utf16ToUtf8(const WCHAR *s) {
  if (!s) return std::string();
  size_t n = 0;
  while (s[n]) ++n;
  return Utf16ToUtf8(s, n);
}

std::u16string ToU16(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

WCHAR FoldCase(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 32);
  // Latin-1 capitals lie 32 below their small letters. 0xD7 is the multiplication sign, not a
  // letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  return c;
}

WCHAR UpperCase(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
  // 0xF7 is the division sign. 0xFF stays as it is, because its capital lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
  return c;
}

std::u16string FoldCase(const std::u16string &s) {
  std::u16string out(s);
  for (char16_t &c : out) c = FoldCase(c);
  return out;
}

bool EqualsNoCase(const std::u16string &a, const std::u16string &b) {
  // Folding maps one character to one character, so texts of different lengths cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Orders by folded code unit, and a text that is a prefix of the other comes first. Letters
// compare as small letters, so "Z" sorts after "_".
int CompareNoCase(const std::u16string &a, const std::u16string &b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace cesim

// ---- the device C runtime's wide string functions ---------------------------------

size_t wcslen(const WCHAR *s) { return cesim::crt::WideLength(s); }

WCHAR *wcscpy(WCHAR *dst, const WCHAR *src) {
  WCHAR *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// Fills the rest of count with NULs, but writes none if src has count or more characters: "ab"
// with count 4 gives two NULs, "abcd" gives none.
WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}

WCHAR *wcscat(WCHAR *dst, const WCHAR *src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

// The NUL comes on top of count, so dst needs room for its own length plus count plus 1.
WCHAR *wcsncat(WCHAR *dst, const WCHAR *src, size_t count) {
  WCHAR *d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}

int wcscmp(const WCHAR *a, const WCHAR *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int wcsncmp(const WCHAR *a, const WCHAR *b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Equal NULs end the comparison, so nothing behind the end of either text is read.
    if (!a[i]) return 0;
  }
  return 0;
}

// Folds A-Z only, as the desktop runtime does in its default ("C") locale; no
// Windows CE document says the device's runtime folds more.  (Device paths
// are matched by the file system with their own, wider folding.)
static WCHAR FoldAscii(WCHAR c) { return c >= u'A' && c <= u'Z' ? WCHAR(c - u'A' + u'a') : c; }

int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    WCHAR x = FoldAscii(a[i]), y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

// The largest count acts as no limit; the NUL ends the comparison.
int _wcsicmp(const WCHAR *a, const WCHAR *b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }

WCHAR *wcschr(const WCHAR *s, WCHAR c) {
  for (;; ++s) {
    // Compared before the end test, so searching for NUL finds the terminator. wcsrchr keeps the
    // same order.
    if (*s == c) return const_cast<WCHAR *>(s);
    if (!*s) return nullptr;
  }
}

WCHAR *wcsrchr(const WCHAR *s, WCHAR c) {
  const WCHAR *found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return const_cast<WCHAR *>(found);
  }
}

WCHAR *wcsstr(const WCHAR *s, const WCHAR *find) {
  if (!*find) return const_cast<WCHAR *>(s);
  for (; *s; ++s) {
    size_t i = 0;
    while (find[i] && s[i] == find[i]) ++i;
    // The inner loop also stops at the end of s, because a NUL there differs from the nonzero
    // find[i].
    if (!find[i]) return const_cast<WCHAR *>(s);
  }
  return nullptr;
}

WCHAR towlower(WCHAR c) { return cesim::FoldCase(c); }
WCHAR towupper(WCHAR c) { return cesim::UpperCase(c); }

WCHAR *_wcslwr(WCHAR *s) {
  for (WCHAR *p = s; *p; ++p) *p = cesim::FoldCase(*p);
  return s;
}

WCHAR *_wcsupr(WCHAR *s) {
  for (WCHAR *p = s; *p; ++p) *p = cesim::UpperCase(*p);
  return s;
}

namespace {

bool IsSpace(WCHAR c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// 99 is above every base ParseNumber accepts, so any other character, the NUL included, ends a
// number.
int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// Parses like strtoul: returns the magnitude (saturated at UINT64 limits beyond
// 2^32), the sign and where the number ended (s itself when there was none).
struct Parsed {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  const WCHAR *end = nullptr;
};

Parsed ParseNumber(const WCHAR *s, int base) {
  Parsed r;
  r.end = s;
  const WCHAR *p = s;
  while (IsSpace(*p)) ++p;
  if (*p == u'+' || *p == u'-') {
    r.negative = *p == u'-';
    ++p;
  }
  if (base < 0 || base == 1 || base > 36) return r;
  // The prefix counts only if a hex digit follows. In "0xg" just the "0" is the number, and it
  // ends at the x.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR *digits = p;
  while (DigitValue(*p) < base) {
    // Stops adding once the value has passed 32 bits, so the 64-bit magnitude cannot overflow. The
    // remaining digits are still skipped, so that end lies behind the whole number.
    if (r.magnitude > 0xFFFFFFFFull) {
      r.overflow = true;
    } else {
      r.magnitude = r.magnitude * base + DigitValue(*p);
    }
    ++p;
  }
  if (r.magnitude > 0xFFFFFFFFull) r.overflow = true;
  // Without a digit end stays at s, even if spaces or a sign were skipped.
  if (p != digits) r.end = p;
  return r;
}

// Clamps to the device's 32-bit long, even where the host's is wider. The negative side reaches
// one further, so a magnitude of 0x80000000 is valid there.
long ToLong32(const Parsed &r) {
  if (r.negative) {
    if (r.overflow || r.magnitude > 0x80000000ull) return INT32_MIN;
    return static_cast<long>(-static_cast<int64_t>(r.magnitude));
  }
  if (r.overflow || r.magnitude > 0x7FFFFFFFull) return INT32_MAX;
  return static_cast<long>(r.magnitude);
}

}  // namespace

long wcstol(const WCHAR *s, WCHAR **end, int base) {
  Parsed r = ParseNumber(s, base);
  if (end) *end = const_cast<WCHAR *>(r.end);
  return ToLong32(r);
}

unsigned long wcstoul(const WCHAR *s, WCHAR **end, int base) {
  Parsed r = ParseNumber(s, base);
  if (end) *end = const_cast<WCHAR *>(r.end);
  // Overflow gives the maximum whatever the sign. A number in range with a minus wraps in 32 bits,
  // so "-1" gives 0xFFFFFFFF.
  if (r.overflow) return 0xFFFFFFFFul;
  uint32_t v = static_cast<uint32_t>(r.magnitude);
  if (r.negative) v = static_cast<uint32_t>(0u - v);
  return v;
}

long _wtol(const WCHAR *s) { return ToLong32(ParseNumber(s, 10)); }
// Loses nothing in the cast, because ToLong32 has already limited the value to 32 bits.
int _wtoi(const WCHAR *s) { return static_cast<int>(_wtol(s)); }
