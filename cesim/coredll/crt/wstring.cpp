// The wide string functions of the device's C runtime: copying, joining,
// comparing (with and without case), searching, case mapping, and numbers
// read from text (wcstol, wcstoul, _wtol, _wtoi).
#include "internal/core.h"
#include "scan.h"

#include <climits>
#include <cstdint>


size_t wcslen(const WCHAR *s) { return cesim::crt::WideLength(s); }

WCHAR *wcscpy(WCHAR *dst, const WCHAR *src) {
  WCHAR *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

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

int _wcsicmp(const WCHAR *a, const WCHAR *b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }

WCHAR *wcschr(const WCHAR *s, WCHAR c) {
  for (;; ++s) {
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
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR *digits = p;
  while (DigitValue(*p) < base) {
    if (r.magnitude > 0xFFFFFFFFull) {
      r.overflow = true;
    } else {
      r.magnitude = r.magnitude * base + DigitValue(*p);
    }
    ++p;
  }
  if (r.magnitude > 0xFFFFFFFFull) r.overflow = true;
  if (p != digits) r.end = p;
  return r;
}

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
  if (r.overflow) return 0xFFFFFFFFul;
  uint32_t v = static_cast<uint32_t>(r.magnitude);
  if (r.negative) v = static_cast<uint32_t>(0u - v);
  return v;
}

long _wtol(const WCHAR *s) { return ToLong32(ParseNumber(s, 10)); }
int _wtoi(const WCHAR *s) { return static_cast<int>(_wtol(s)); }

