// The wide printf family of the device's C runtime.
//
// One formatter serves every entry point.  It writes through an Out sink that
// either appends to a string (no limit) or fills a caller's buffer up to its
// capacity while still counting the whole length, so that the bounded functions
// can tell "fits", "exactly fills" and "too long" apart.
#include "internal/core.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Out {
  WCHAR *buf = nullptr;          // caller's buffer, or null
  size_t cap = 0;                // characters that may be written to buf
  bool bounded = true;           // false: buf is large enough (swprintf)
  std::u16string *str = nullptr; // string sink instead of buf
  size_t len = 0;                // characters produced so far

  void Put(WCHAR c) {
    if (str) {
      str->push_back(c);
    } else if (buf && (!bounded || len < cap)) {
      buf[len] = c;
    }
    ++len;
  }
  void Fill(WCHAR c, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(c);
  }
};

enum Size { kSizeDefault, kSizeHH, kSizeH, kSizeL, kSizeLL, kSizePtr, kSizeLongDouble, kSizeWide };

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;
  Size size = kSizeDefault;
};

void PadAndEmit(Out &out, const Spec &spec, const WCHAR *prefix, size_t prefixLen, size_t zeros,
                const WCHAR *body, size_t bodyLen, bool zeroPad) {
  size_t total = prefixLen + zeros + bodyLen;
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > total ? spec.width - total : 0;
  if (!spec.left && !zeroPad) out.Fill(u' ', pad);
  for (size_t i = 0; i < prefixLen; ++i) out.Put(prefix[i]);
  if (!spec.left && zeroPad) out.Fill(u'0', pad);
  out.Fill(u'0', zeros);
  for (size_t i = 0; i < bodyLen; ++i) out.Put(body[i]);
  if (spec.left) out.Fill(u' ', pad);
}

void EmitInteger(Out &out, const Spec &spec, uint64_t magnitude, bool negative, bool isSigned, WCHAR conv) {
  WCHAR digits[32];
  size_t n = 0;
  unsigned base = 10;
  const char *set = "0123456789abcdef";
  if (conv == u'x' || conv == u'p') base = 16;
  if (conv == u'X' || conv == u'p') {
    base = 16;
    set = "0123456789ABCDEF";
  }
  if (conv == u'o') base = 8;
  // digits in reverse order
  for (uint64_t v = magnitude; v != 0; v /= base) digits[n++] = static_cast<WCHAR>(set[v % base]);
  int precision = spec.precision;
  if (conv == u'p') precision = static_cast<int>(2 * sizeof(void *));
  if (precision < 0) precision = 1;

  WCHAR prefix[2];
  size_t prefixLen = 0;
  if (isSigned) {
    if (negative)
      prefix[prefixLen++] = u'-';
    else if (spec.plus)
      prefix[prefixLen++] = u'+';
    else if (spec.space)
      prefix[prefixLen++] = u' ';
  }
  if (spec.alt && magnitude != 0 && (conv == u'x' || conv == u'X')) {
    prefix[prefixLen++] = u'0';
    prefix[prefixLen++] = conv;
  }
  size_t zeros = static_cast<size_t>(precision) > n ? precision - n : 0;
  if (spec.alt && conv == u'o' && zeros == 0 && (n == 0 || digits[n - 1] != u'0')) zeros = 1;

  WCHAR body[32];
  for (size_t i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  bool zeroPad = spec.zero && !spec.left && spec.precision < 0 && conv != u'p';
  PadAndEmit(out, spec, prefix, prefixLen, zeros, body, n, zeroPad);
}

void EmitText(Out &out, const Spec &spec, const WCHAR *wide, const char *narrow) {
  static const char kNull[] = "(null)";
  size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
  if (!wide && !narrow) narrow = kNull;
  size_t n = 0;
  if (wide) {
    while (n < limit && wide[n]) ++n;
  } else {
    while (n < limit && narrow[n]) ++n;
  }
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > n ? spec.width - n : 0;
  if (!spec.left) out.Fill(spec.zero ? u'0' : u' ', pad);
  for (size_t i = 0; i < n; ++i)
    out.Put(wide ? wide[i] : static_cast<WCHAR>(static_cast<unsigned char>(narrow[i])));
  if (spec.left) out.Fill(u' ', pad);
}

void EmitFloat(Out &out, const Spec &spec, long double value, bool isLong, WCHAR conv) {
  // The C library does the digits; sign flags go with it, padding is ours.
  char fmt[16];
  size_t k = 0;
  fmt[k++] = '%';
  if (spec.plus) fmt[k++] = '+';
  if (spec.space) fmt[k++] = ' ';
  if (spec.alt) fmt[k++] = '#';
  fmt[k++] = '.';
  fmt[k++] = '*';
  if (isLong) fmt[k++] = 'L';
  fmt[k++] = static_cast<char>(conv);
  fmt[k] = 0;
  int precision = spec.precision;
  if (precision < 0) precision = (conv == u'a' || conv == u'A') ? -1 : 6;
  std::vector<char> text(64);
  for (;;) {
    int n = isLong ? std::snprintf(text.data(), text.size(), fmt, precision, value)
                   : std::snprintf(text.data(), text.size(), fmt, precision, static_cast<double>(value));
    if (n < 0) return;
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(n);
      break;
    }
    text.resize(n + 1);
  }
  std::string s(text.begin(), text.end());
  // the device prints a decimal point whatever the host's locale says
  const char *point = std::localeconv()->decimal_point;
  if (point && std::strcmp(point, ".") != 0 && *point) {
    size_t at = s.find(point);
    if (at != std::string::npos) s.replace(at, std::strlen(point), ".");
  }
  // exponents have at least three digits on the device ("1.5e+003")
  if (conv != u'a' && conv != u'A') {
    size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 2 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-') && s.size() - (e + 2) == 2)
      s.insert(e + 2, "0");
  }
  bool finite = s.find_first_of("0123456789") != std::string::npos && s.find("inf") == std::string::npos &&
                s.find("INF") == std::string::npos && s.find("nan") == std::string::npos &&
                s.find("NAN") == std::string::npos;
  size_t signLen = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
  std::u16string prefix(s.begin(), s.begin() + signLen);
  std::u16string body(s.begin() + signLen, s.end());
  bool zeroPad = spec.zero && !spec.left && finite;
  PadAndEmit(out, spec, prefix.data(), prefix.size(), 0, body.data(), body.size(), zeroPad);
}

int ReadInt(const WCHAR *&p) {
  long v = 0;
  while (*p >= u'0' && *p <= u'9') {
    if (v < 100000000) v = v * 10 + (*p - u'0');
    ++p;
  }
  return static_cast<int>(v);
}

void FormatTo(Out &out, const WCHAR *fmt, va_list *ap) {
  const WCHAR *p = fmt;
  while (*p) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.Put(*p++);
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == u'-')
        spec.left = true;
      else if (*p == u'+')
        spec.plus = true;
      else if (*p == u' ')
        spec.space = true;
      else if (*p == u'0')
        spec.zero = true;
      else if (*p == u'#')
        spec.alt = true;
      else
        break;
    }
    if (*p == u'*') {
      int w = va_arg(*ap, int);
      if (w < 0) {
        spec.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      spec.width = w;
      ++p;
    } else {
      spec.width = ReadInt(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        int pr = va_arg(*ap, int);
        spec.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        spec.precision = ReadInt(p);
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        spec.size = kSizeH;
        if (*p == u'h') {
          spec.size = kSizeHH;
          ++p;
        }
        break;
      case u'l':
        ++p;
        spec.size = kSizeL;
        if (*p == u'l') {
          spec.size = kSizeLL;
          ++p;
        }
        break;
      case u'w':
        ++p;
        spec.size = kSizeWide;
        break;
      case u'L':
        ++p;
        spec.size = kSizeLongDouble;
        break;
      case u'q':
        ++p;
        spec.size = kSizeLL;
        break;
      case u'z':
      case u't':
      case u'j':
        ++p;
        spec.size = kSizePtr;
        break;
      case u'I':
        if (p[1] == u'6' && p[2] == u'4') {
          spec.size = kSizeLL;
          p += 3;
        } else if (p[1] == u'3' && p[2] == u'2') {
          spec.size = kSizeDefault;
          p += 3;
        } else {
          spec.size = kSizePtr;
          ++p;
        }
        break;
      default:
        break;
    }
    WCHAR conv = *p;
    if (!conv) break;
    ++p;
    switch (conv) {
      case u'd':
      case u'i': {
        int64_t v;
        switch (spec.size) {
          case kSizeLL:
          case kSizeLongDouble:
            v = va_arg(*ap, long long);
            break;
          case kSizePtr:
            v = static_cast<int64_t>(va_arg(*ap, intptr_t));
            break;
          case kSizeH:
            v = static_cast<short>(va_arg(*ap, int));
            break;
          case kSizeHH:
            v = static_cast<signed char>(va_arg(*ap, int));
            break;
          default:  // int, and long, which is 32 bits on the device
            v = va_arg(*ap, int);
            break;
        }
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        EmitInteger(out, spec, mag, v < 0, true, u'd');
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        uint64_t v;
        switch (spec.size) {
          case kSizeLL:
          case kSizeLongDouble:
            v = va_arg(*ap, unsigned long long);
            break;
          case kSizePtr:
            v = static_cast<uint64_t>(va_arg(*ap, uintptr_t));
            break;
          case kSizeH:
            v = static_cast<unsigned short>(va_arg(*ap, unsigned));
            break;
          case kSizeHH:
            v = static_cast<unsigned char>(va_arg(*ap, unsigned));
            break;
          default:
            v = va_arg(*ap, unsigned);
            break;
        }
        EmitInteger(out, spec, v, false, false, conv);
        break;
      }
      case u'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void *));
        EmitInteger(out, spec, v, false, false, u'p');
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(*ap, int);
        bool narrow = conv == u'C' ? spec.size != kSizeL && spec.size != kSizeWide : spec.size == kSizeH;
        WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(v)) : static_cast<WCHAR>(v);
        WCHAR one[2] = {c, 0};
        Spec s = spec;
        s.precision = -1;
        // a NUL character is printed as one character, as the runtime does
        size_t pad = s.width > 1 ? s.width - 1 : 0;
        if (!s.left) out.Fill(s.zero ? u'0' : u' ', pad);
        out.Put(one[0]);
        if (s.left) out.Fill(u' ', pad);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = conv == u'S' ? spec.size != kSizeL && spec.size != kSizeWide : spec.size == kSizeH;
        if (narrow) {
          const char *s = va_arg(*ap, const char *);
          EmitText(out, spec, nullptr, s ? s : "(null)");
        } else {
          const WCHAR *s = va_arg(*ap, const WCHAR *);
          if (s)
            EmitText(out, spec, s, nullptr);
          else
            EmitText(out, spec, nullptr, "(null)");
        }
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        if (spec.size == kSizeLongDouble) {
          long double v = va_arg(*ap, long double);
          EmitFloat(out, spec, v, true, conv);
        } else {
          double v = va_arg(*ap, double);
          EmitFloat(out, spec, v, false, conv);
        }
        break;
      }
      case u'n':
        // Writing through an argument pointer is not supported: the argument
        // is taken and nothing is printed or stored.
        (void)va_arg(*ap, void *);
        break;
      default:
        // an unknown conversion character is printed as it is
        out.Put(conv);
        break;
    }
  }
}

}  // namespace

namespace cesim {

std::u16string FormatV(const WCHAR *format, va_list args) {
  std::u16string s;
  if (!format) return s;
  Out out;
  out.str = &s;
  va_list ap;
  va_copy(ap, args);
  FormatTo(out, format, &ap);
  va_end(ap);
  return s;
}

std::u16string Format(const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string s = FormatV(format, ap);
  va_end(ap);
  return s;
}

}  // namespace cesim

int _vsnwprintf(WCHAR *buf, size_t count, const WCHAR *format, va_list args) {
  if (!format) return -1;
  if (!buf && count != 0) return -1;
  Out out;
  out.buf = buf;
  out.cap = count;
  va_list ap;
  va_copy(ap, args);
  FormatTo(out, format, &ap);
  va_end(ap);
  if (!buf) return out.len > INT32_MAX ? -1 : static_cast<int>(out.len);
  if (out.len < count) {
    buf[out.len] = 0;
    return static_cast<int>(out.len);
  }
  if (out.len == count) return static_cast<int>(count);
  return -1;
}

int _snwprintf(WCHAR *buf, size_t count, const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _vsnwprintf(buf, count, format, ap);
  va_end(ap);
  return n;
}

int vswprintf(WCHAR *buf, const WCHAR *format, va_list args) {
  if (!buf || !format) return -1;
  Out out;
  out.buf = buf;
  out.bounded = false;
  va_list ap;
  va_copy(ap, args);
  FormatTo(out, format, &ap);
  va_end(ap);
  buf[out.len] = 0;
  return static_cast<int>(out.len);
}

int swprintf(WCHAR *buf, const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vswprintf(buf, format, ap);
  va_end(ap);
  return n;
}

int _vscwprintf(const WCHAR *format, va_list args) { return _vsnwprintf(nullptr, 0, format, args); }

int _scwprintf(const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _vscwprintf(format, ap);
  va_end(ap);
  return n;
}
