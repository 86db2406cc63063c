// The wide printf family of the device's C runtime.
//
// One formatter serves every entry point.  It writes through an Out sink that
// either appends to a string (no limit) or fills a caller's buffer up to its
// capacity while still counting the whole length, so that the bounded functions
// can tell "fits", "exactly fills" and "too long" apart.
#include "internal/core.h"
#include "scan.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a wide format string and its arguments into text, or just into a length. FormatTo walks
// the format, sends literal runs straight to an Out, decodes flags, width, precision and size into
// a FieldFormat, and passes the argument to an Emit helper; integers and floats meet in
// PadAndEmit, which applies the width. The entry points differ in how they set up the Out and how
// they read its final len. They format through a va_copy, so the caller's list is not consumed,
// and FormatV relies on that to format a long text a second time.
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
    // Counts even a character that was dropped for lack of room; _vsnwprintf compares this total
    // with the capacity.
    ++len;
  }
  void Fill(WCHAR c, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(c);
  }
  // A run of characters at once.
  void PutRun(const WCHAR *s, size_t n) {
    if (str) {
      str->append(s, n);
    } else if (buf) {
      // Once len has reached cap the room is 0, which also keeps cap - len from wrapping. With cap
      // 8, len 6 and a run of 5, two characters are copied and len becomes 11.
      size_t room = !bounded ? n : len < cap ? cap - len : 0;
      std::memcpy(buf + len, s, (n < room ? n : room) * sizeof(WCHAR));
    }
    len += n;
  }
};

enum Size { kSizeDefault, kSizeHH, kSizeH, kSizeL, kSizeLL, kSizePtr, kSizeLongDouble, kSizeWide };

struct FieldFormat {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  // -1 means no precision was given, which differs from an explicit 0: integers then print at
  // least one digit, floats get their default and text is not cut.
  int precision = -1;
  Size size = kSizeDefault;
};

// Writes one field in the order spaces, prefix, padding zeros, precision zeros, body, trailing
// spaces. Zero padding has to follow the prefix so that the sign stays in front: "%08d" of -42 has
// prefix "-" and body "42", so pad is 5 and the result is "-0000042".
void PadAndEmit(Out &out, const FieldFormat &field, const WCHAR *prefix, size_t prefixLen, size_t zeros,
                const WCHAR *body, size_t bodyLen, bool zeroPad) {
  size_t total = prefixLen + zeros + bodyLen;
  // The comparison comes first because the subtraction is unsigned and would wrap for a text
  // longer than its width. Such a text is printed whole.
  size_t pad = field.width > 0 && static_cast<size_t>(field.width) > total ? field.width - total : 0;
  if (!field.left && !zeroPad) out.Fill(u' ', pad);
  out.PutRun(prefix, prefixLen);
  if (!field.left && zeroPad) out.Fill(u'0', pad);
  out.Fill(u'0', zeros);
  out.PutRun(body, bodyLen);
  if (field.left) out.Fill(u' ', pad);
}

// Takes the magnitude and the sign apart, so the most negative 64-bit value needs no special case.
// Zero produces no digits here; its "0" comes from the precision zeros further down.
void EmitInteger(Out &out, const FieldFormat &field, uint64_t magnitude, bool negative, bool isSigned, WCHAR conv) {
  // The longest case is a 64-bit value in octal, which takes 22 digits.
  WCHAR digits[32];
  size_t n = 0;
  // digits in reverse order; the bases are constants so that no division is
  // a real one, and numbers of 32 bits take the shorter arithmetic
  if (conv == u'x' || conv == u'X' || conv == u'p') {
    const char *set = conv == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    for (uint64_t v = magnitude; v != 0; v >>= 4) digits[n++] = static_cast<WCHAR>(set[v & 15]);
  } else if (conv == u'o') {
    for (uint64_t v = magnitude; v != 0; v >>= 3) digits[n++] = static_cast<WCHAR>(u'0' + (v & 7));
  } else {
    uint64_t v = magnitude;
    for (; v > UINT32_MAX; v /= 10) digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
    for (uint32_t w = static_cast<uint32_t>(v); w != 0; w /= 10) digits[n++] = static_cast<WCHAR>(u'0' + w % 10);
  }
  int precision = field.precision;
  // Pointers get a fixed number of digits, two for each byte of a host pointer, whatever precision
  // the format gave.
  if (conv == u'p') precision = static_cast<int>(2 * sizeof(void *));
  // The default of 1 is what prints "0" for zero. An explicit precision of 0 leaves zero with no
  // digits at all.
  if (precision < 0) precision = 1;

  WCHAR prefix[2];
  size_t prefixLen = 0;
  if (isSigned) {
    if (negative)
      prefix[prefixLen++] = u'-';
    else if (field.plus)
      prefix[prefixLen++] = u'+';
    else if (field.space)
      prefix[prefixLen++] = u' ';
  }
  // Zero gets no "0x", and the case of the x follows the conversion character.
  if (field.alt && magnitude != 0 && (conv == u'x' || conv == u'X')) {
    prefix[prefixLen++] = u'0';
    prefix[prefixLen++] = conv;
  }
  size_t zeros = static_cast<size_t>(precision) > n ? precision - n : 0;
  // The # flag of octal asks for a leading zero, and it is added only if the precision has not
  // already supplied one. 8 prints as "010", and zero with precision 0 prints as "0".
  if (field.alt && conv == u'o' && zeros == 0 && (n == 0 || digits[n - 1] != u'0')) zeros = 1;

  WCHAR body[32];
  for (size_t i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  // An explicit precision switches the 0 flag off. "%08.5d" of 42 has 3 precision zeros and is
  // padded with 3 spaces, giving "   00042".
  bool zeroPad = field.zero && !field.left && field.precision < 0 && conv != u'p';
  PadAndEmit(out, field, prefix, prefixLen, zeros, body, n, zeroPad);
}

// Takes either a wide or a narrow text; if both are null it prints "(null)", which is cut and
// padded like other text.
void EmitText(Out &out, const FieldFormat &field, const WCHAR *wide, const char *narrow) {
  static const char kNull[] = "(null)";
  size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
  if (!wide && !narrow) narrow = kNull;
  size_t n = 0;
  if (wide) {
    if (limit == SIZE_MAX)
      n = cesim::crt::WideLength(wide);
    else
      while (n < limit && wide[n]) ++n;
  } else {
    while (n < limit && narrow[n]) ++n;
  }
  size_t pad = field.width > 0 && static_cast<size_t>(field.width) > n ? field.width - n : 0;
  if (!field.left) out.Fill(field.zero ? u'0' : u' ', pad);
  if (wide) {
    out.PutRun(wide, n);
  } else {
    // Each byte becomes the character of the same value. The step through unsigned char prevents
    // sign extension: byte 0xE9 gives U+00E9, not 0xFFE9.
    for (size_t i = 0; i < n; ++i) out.Put(static_cast<WCHAR>(static_cast<unsigned char>(narrow[i])));
  }
  if (field.left) out.Fill(u' ', pad);
}

void EmitFloat(Out &out, const FieldFormat &field, long double value, bool isLong, WCHAR conv) {
  // The C library does the digits; sign flags go with it, padding is ours.
  char fmt[16];
  // Rebuilds the conversion for snprintf. Width, left and zero are held back because the text is
  // still edited below and its final length is known only then. The longest result, with three
  // flags and L, is 9 characters with its NUL.
  size_t k = 0;
  fmt[k++] = '%';
  if (field.plus) fmt[k++] = '+';
  if (field.space) fmt[k++] = ' ';
  if (field.alt) fmt[k++] = '#';
  fmt[k++] = '.';
  fmt[k++] = '*';
  if (isLong) fmt[k++] = 'L';
  fmt[k++] = static_cast<char>(conv);
  fmt[k] = 0;
  int precision = field.precision;
  // A negative precision passed through * counts as omitted, so the hexadecimal forms print as
  // many digits as the value needs.
  if (precision < 0) precision = (conv == u'a' || conv == u'A') ? -1 : 6;
  std::vector<char> text(64);
  for (;;) {
    int n = isLong ? std::snprintf(text.data(), text.size(), fmt, precision, value)
                   : std::snprintf(text.data(), text.size(), fmt, precision, static_cast<double>(value));
    if (n < 0) return;
    // snprintf returns the length without the NUL, so n must be smaller than the buffer. Otherwise
    // the buffer grows to n + 1 and the second round fits; "%f" of 1e100 needs this.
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
    // Exactly two digits after the sign get a zero in front; exponents of three or more digits
    // stay as they are.
    size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 2 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-') && s.size() - (e + 2) == 2)
      s.insert(e + 2, "0");
  }
  // Infinity and NaN are padded with spaces even under the 0 flag, since zeros in front of "inf"
  // would not read as a number.
  bool finite = s.find_first_of("0123456789") != std::string::npos && s.find("inf") == std::string::npos &&
                s.find("INF") == std::string::npos && s.find("nan") == std::string::npos &&
                s.find("NAN") == std::string::npos;
  // Splits the sign off as the prefix so that PadAndEmit puts zeros after it: "%08.2f" of -1.5
  // becomes "-0001.50".
  size_t signLen = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
  std::u16string prefix(s.begin(), s.begin() + signLen);
  std::u16string body(s.begin() + signLen, s.end());
  bool zeroPad = field.zero && !field.left && finite;
  PadAndEmit(out, field, prefix.data(), prefix.size(), 0, body.data(), body.size(), zeroPad);
}

// Reads a decimal number and moves p past it, returning 0 if there is no digit. After nine
// significant digits further ones are skipped but not added, so the result is at most 999999999
// and fits an int.
int ReadInt(const WCHAR *&p) {
  long v = 0;
  while (*p >= u'0' && *p <= u'9') {
    if (v < 100000000) v = v * 10 + (*p - u'0');
    ++p;
  }
  return static_cast<int>(v);
}

// Consumes arguments strictly in format order. Each conversion must take an argument of the type
// the caller passed, or all later ones are read wrongly.
void FormatTo(Out &out, const WCHAR *fmt, va_list *ap) {
  const WCHAR *p = fmt;
  while (*p) {
    if (*p != u'%') {
      const WCHAR *run = p;
      // Stops at the next % or at the NUL. The run has at least one character, because *p was
      // neither.
      p = cesim::crt::ScanTo(p, u'%');
      out.PutRun(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.Put(*p++);
      continue;
    }
    // The common plain conversions without flags, width or precision.
    if (*p == u's') {
      ++p;
      const WCHAR *text = va_arg(*ap, const WCHAR *);
      if (text)
        out.PutRun(text, cesim::crt::WideLength(text));
      else
        EmitText(out, FieldFormat(), nullptr, "(null)");
      continue;
    }
    if (*p == u'd' || *p == u'i' || *p == u'u') {
      bool isSigned = *p != u'u';
      ++p;
      int64_t v = isSigned ? static_cast<int64_t>(va_arg(*ap, int)) : static_cast<int64_t>(va_arg(*ap, unsigned));
      // Negating in 64 bits makes the smallest int work: -2147483648 gives 2147483648, which fits
      // uint32_t. Ten digits and a sign fit the 12 characters below.
      uint32_t mag = v < 0 ? static_cast<uint32_t>(0 - static_cast<uint64_t>(v)) : static_cast<uint32_t>(v);
      WCHAR digits[12];
      WCHAR *end = digits + sizeof digits / sizeof digits[0];
      WCHAR *d = end;
      do {
        *--d = static_cast<WCHAR>(u'0' + mag % 10);
        mag /= 10;
      } while (mag != 0);
      if (v < 0) *--d = u'-';
      out.PutRun(d, static_cast<size_t>(end - d));
      continue;
    }
    FieldFormat field;
    // Flags may come in any order and may repeat. A 0 is taken as a flag here, so a width starts
    // with a nonzero digit.
    for (;; ++p) {
      if (*p == u'-')
        field.left = true;
      else if (*p == u'+')
        field.plus = true;
      else if (*p == u' ')
        field.space = true;
      else if (*p == u'0')
        field.zero = true;
      else if (*p == u'#')
        field.alt = true;
      else
        break;
    }
    if (*p == u'*') {
      int w = va_arg(*ap, int);
      // A negative width argument means left alignment with the absolute value. INT32_MIN has no
      // positive counterpart in an int and becomes INT32_MAX.
      if (w < 0) {
        field.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      field.width = w;
      ++p;
    } else {
      field.width = ReadInt(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        int pr = va_arg(*ap, int);
        field.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        // A dot without digits gives precision 0, not the default.
        field.precision = ReadInt(p);
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        field.size = kSizeH;
        if (*p == u'h') {
          field.size = kSizeHH;
          ++p;
        }
        break;
      case u'l':
        ++p;
        field.size = kSizeL;
        if (*p == u'l') {
          field.size = kSizeLL;
          ++p;
        }
        break;
      case u'w':
        ++p;
        field.size = kSizeWide;
        break;
      case u'L':
        ++p;
        field.size = kSizeLongDouble;
        break;
      case u'q':
        ++p;
        field.size = kSizeLL;
        break;
      case u'z':
      case u't':
      case u'j':
        ++p;
        field.size = kSizePtr;
        break;
      case u'I':
        if (p[1] == u'6' && p[2] == u'4') {
          field.size = kSizeLL;
          p += 3;
        } else if (p[1] == u'3' && p[2] == u'2') {
          field.size = kSizeDefault;
          p += 3;
        } else {
          field.size = kSizePtr;
          ++p;
        }
        break;
      default:
        break;
    }
    WCHAR conv = *p;
    // The format ended inside a conversion, as in "abc%" or "%5". This leaves the outer loop; the
    // unfinished conversion prints nothing.
    if (!conv) break;
    ++p;
    switch (conv) {
      case u'd':
      case u'i': {
        int64_t v;
        switch (field.size) {
          case kSizeLL:
          case kSizeLongDouble:
            v = va_arg(*ap, long long);
            break;
          case kSizePtr:
            v = static_cast<int64_t>(va_arg(*ap, intptr_t));
            break;
          case kSizeH:
            // Small integers arrive promoted to int and are cut back to their size here, so "%hd"
            // of 65537 prints 1.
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
        EmitInteger(out, field, mag, v < 0, true, u'd');
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        uint64_t v;
        switch (field.size) {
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
        EmitInteger(out, field, v, false, false, conv);
        break;
      }
      case u'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void *));
        EmitInteger(out, field, v, false, false, u'p');
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(*ap, int);
        // The lower-case letter means a wide character unless h is given; the upper-case one means
        // a narrow character unless l or w is given. Strings below follow the same rule.
        bool narrow = conv == u'C' ? field.size != kSizeL && field.size != kSizeWide : field.size == kSizeH;
        WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(v)) : static_cast<WCHAR>(v);
        WCHAR one[2] = {c, 0};
        FieldFormat s = field;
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
        bool narrow = conv == u'S' ? field.size != kSizeL && field.size != kSizeWide : field.size == kSizeH;
        if (narrow) {
          const char *s = va_arg(*ap, const char *);
          EmitText(out, field, nullptr, s ? s : "(null)");
        } else {
          const WCHAR *s = va_arg(*ap, const WCHAR *);
          if (s)
            EmitText(out, field, s, nullptr);
          else
            EmitText(out, field, nullptr, "(null)");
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
        if (field.size == kSizeLongDouble) {
          long double v = va_arg(*ap, long double);
          EmitFloat(out, field, v, true, conv);
        } else {
          double v = va_arg(*ap, double);
          EmitFloat(out, field, v, false, conv);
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
  if (!format) return std::u16string();
  // Most texts fit a buffer on the stack: format there, and make the string once.
  WCHAR local[512];
  Out out;
  out.buf = local;
  out.cap = sizeof local / sizeof local[0];
  va_list ap;
  va_copy(ap, args);
  FormatTo(out, format, &ap);
  va_end(ap);
  // A text of exactly 512 characters still fits, because the string is built from the length and
  // needs no NUL. A longer one was cut in local and is formatted again into a string.
  if (out.len <= out.cap) return std::u16string(local, out.len);
  std::u16string s;
  s.reserve(out.len);
  Out full;
  full.str = &s;
  va_copy(ap, args);
  FormatTo(full, format, &ap);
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

// Returns the length if the text fits, or -1 if it is too long. With count 4, "abc" gives 3 and a
// NUL, "abcd" gives 4 without a NUL, and "abcde" gives -1 with "abcd" in the buffer, also without
// one. A null buffer with count 0 only measures.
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

// No capacity is known here: buf must have room for the whole text and its NUL.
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
