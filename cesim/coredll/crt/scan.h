// Scanning wide texts several characters at a time.
//
// The scan reads whole aligned 16-byte blocks, so it may look at bytes after
// the terminating NUL within the block that holds it.  An aligned block never
// crosses a page, so those reads cannot fault; they are kept out of
// AddressSanitizer's view for the same reason the host's string functions are.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cesim::crt {

// The first character of s that is NUL or `stop` (stop may be NUL itself).
__attribute__((no_sanitize_address)) inline const char16_t *ScanTo(const char16_t *s, char16_t stop) {
#if defined(__SSE2__)
  // characters one at a time up to the first aligned block (a text at an odd
  // address never gets there and is scanned this way to its end)
  while ((reinterpret_cast<uintptr_t>(s) & 15) != 0) {
    if (*s == 0 || *s == stop) return s;
    ++s;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(stop));
  for (;;) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(s));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(v, wanted)));
    if (mask != 0) return s + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    s += 8;
  }
#else
  while (*s != 0 && *s != stop) ++s;
  return s;
#endif
}

inline size_t WideLength(const char16_t *s) { return static_cast<size_t>(ScanTo(s, 0) - s); }

}  // namespace cesim::crt
