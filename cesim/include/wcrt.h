/*
 * wcrt.h - the wide-character part of the emulated device's C runtime.
 *
 * WCHAR is a UTF-16 code unit (char16_t), so these are C++ overloads taking
 * WCHAR; they live beside the host C library's wchar_t functions without
 * clashing.  Their semantics are the ones of the device's C runtime:
 *
 * - The printf family formats as the device does: %s and %ls are wide strings,
 *   %S and %hs narrow ones (their bytes taken as Latin-1), %c a WCHAR, %C a
 *   narrow character; %d %i %u %o %x %X %p %e %f %g %%, flags "-+ 0#", width and
 *   precision (also "*"), sizes h, hh, l (32 bits, as on the device), ll, I64,
 *   I32, I and z (pointer-sized).  A null string prints as "(null)".  %n is not
 *   supported and prints nothing.  Exponents have at least three digits.
 * - _vsnwprintf(buf, count, ...) writes at most count characters.  When the
 *   text and its terminator fit, it returns the text's length; when the text is
 *   exactly count characters long it writes them without terminator and returns
 *   count; when it is longer it writes the first count characters, no
 *   terminator, and returns -1.  With buf null and count 0 it returns the length
 *   the text needs.
 * - swprintf and vswprintf are the device's forms without a count: the buffer
 *   must be large enough.
 * - _wcsicmp and _wcsnicmp fold A-Z only, as the desktop runtime does in its
 *   default locale; towlower and towupper fold ASCII and Latin-1.
 * - wcstoul, wcstol and _wtoi work in 32 bits, as on the device: results are
 *   clamped to the 32-bit range.
 */
#ifndef _CESIM_WCRT_H_
#define _CESIM_WCRT_H_

#include <stdarg.h>
#include <stddef.h>
#include <windef.h>

#ifdef __cplusplus

/* The host C++ library names its wchar_t functions in namespace std with
 * using-declarations, which would take in overloads declared before them; its
 * headers come first so that std:: keeps only its own. */
#include <cwchar>
#include <cwctype>

size_t wcslen(const WCHAR *s);
WCHAR *wcscpy(WCHAR *dst, const WCHAR *src);
WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t count);
WCHAR *wcscat(WCHAR *dst, const WCHAR *src);
WCHAR *wcsncat(WCHAR *dst, const WCHAR *src, size_t count);
int wcscmp(const WCHAR *a, const WCHAR *b);
int wcsncmp(const WCHAR *a, const WCHAR *b, size_t count);
int _wcsicmp(const WCHAR *a, const WCHAR *b);
int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t count);
WCHAR *wcschr(const WCHAR *s, WCHAR c);
WCHAR *wcsrchr(const WCHAR *s, WCHAR c);
WCHAR *wcsstr(const WCHAR *s, const WCHAR *find);
WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
WCHAR *_wcslwr(WCHAR *s);
WCHAR *_wcsupr(WCHAR *s);

int _wtoi(const WCHAR *s);
long _wtol(const WCHAR *s);
long wcstol(const WCHAR *s, WCHAR **end, int base);
unsigned long wcstoul(const WCHAR *s, WCHAR **end, int base);

int _vsnwprintf(WCHAR *buf, size_t count, const WCHAR *format, va_list args);
int _snwprintf(WCHAR *buf, size_t count, const WCHAR *format, ...);
int vswprintf(WCHAR *buf, const WCHAR *format, va_list args);
int swprintf(WCHAR *buf, const WCHAR *format, ...);
/* The length the formatted text needs, without terminator. */
int _vscwprintf(const WCHAR *format, va_list args);
int _scwprintf(const WCHAR *format, ...);

#endif /* __cplusplus */

#endif /* _CESIM_WCRT_H_ */
