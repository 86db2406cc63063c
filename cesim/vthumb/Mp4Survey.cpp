// Mp4Survey.cpp - see Mp4Survey.h.
//
// Memory per table entry as FFmpeg's MOV demuxer keeps it (its index entry is
// 24 bytes; a sample's size 4; time-to-sample, composition offset and chunk
// offset entries 8; sample-to-chunk 12; sync samples 4; edit list 24; sample
// groups 8); fragments' sample runs add an index entry and a composition
// offset per sample.  The sums are an estimate, to be compared with a bound
// far above what real files need.
#include "Mp4Survey.h"

#include <cstring>

namespace vthumb {
namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxTopLevelBoxes = 1 << 16;

uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Be64(const uint8_t *p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

bool Is(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

bool Printable(const uint8_t *type) {
  for (int i = 0; i < 4; ++i)
    if (type[i] < 0x20 || type[i] > 0x7E) return false;
  return true;
}

class Walker {
 public:
  Walker(const ReadAt &read, Mp4Tables *out) : read_(read), out_(out) {}

  // The boxes between begin and end; false on a box header that cannot be read.
  bool Boxes(int64_t begin, int64_t end, int depth, bool top) {
    int64_t at = begin;
    while (at + 8 <= end) {
      uint8_t h[16];
      if (read_(at, h, 8) != 8) return false;
      uint64_t boxSize = Be32(h);
      int64_t header = 8;
      if (boxSize == 1) {
        if (read_(at + 8, h + 8, 8) != 8) return false;
        boxSize = Be64(h + 8);
        header = 16;
      } else if (boxSize == 0) {
        boxSize = uint64_t(end - at);  // to the end of its container
      }
      if (!Printable(h + 4) || boxSize < uint64_t(header)) return false;
      int64_t boxEnd = (boxSize > uint64_t(end - at)) ? end : at + int64_t(boxSize);
      if (top && ++out_->topLevelBoxes > kMaxTopLevelBoxes) return true;
      const uint8_t *type = h + 4;
      if (depth < kMaxDepth && (Is(type, "moov") || Is(type, "trak") || Is(type, "mdia") || Is(type, "minf") ||
                                Is(type, "stbl") || Is(type, "moof") || Is(type, "traf") || Is(type, "edts") ||
                                Is(type, "mvex"))) {
        if (Is(type, "trak") && depth == 1) ++out_->tracks;
        Boxes(at + header, boxEnd, depth + 1, false);
      } else {
        Table(type, at + header, boxEnd);
      }
      at = boxEnd;
    }
    return true;
  }

 private:
  // A table's count, after its version and flags (and what comes before the count).
  void Table(const uint8_t *type, int64_t payload, int64_t end) {
    int64_t countAt = -1;
    uint64_t perEntry = 0;
    if (Is(type, "stsz")) countAt = payload + 8, perEntry = 4 + 24;  // sample size, then the count
    else if (Is(type, "stz2")) countAt = payload + 8, perEntry = 4 + 24;
    else if (Is(type, "stts") || Is(type, "ctts") || Is(type, "stco") || Is(type, "co64")) countAt = payload + 4, perEntry = 8;
    else if (Is(type, "stsc")) countAt = payload + 4, perEntry = 12;
    else if (Is(type, "stss") || Is(type, "stps")) countAt = payload + 4, perEntry = 4;
    else if (Is(type, "elst")) countAt = payload + 4, perEntry = 24;
    else if (Is(type, "sbgp")) countAt = payload + 8, perEntry = 8;  // grouping type, then the count
    else if (Is(type, "trun")) countAt = payload + 4, perEntry = 24 + 8;
    if (countAt < 0 || countAt + 4 > end) return;
    uint8_t c[4];
    if (read_(countAt, c, 4) != 4) return;
    out_->indexBytes += uint64_t(Be32(c)) * perEntry;
  }

  const ReadAt &read_;
  Mp4Tables *out_;
};

}  // namespace

bool SurveyMp4(const ReadAt &read, int64_t fileSize, Mp4Tables *out) {
  *out = Mp4Tables();
  uint8_t h[8];
  if (fileSize < 8 || read(0, h, 8) != 8 || !Printable(h + 4)) return false;
  const uint8_t *t = h + 4;
  if (!(Is(t, "ftyp") || Is(t, "moov") || Is(t, "mdat") || Is(t, "free") || Is(t, "skip") || Is(t, "wide") ||
        Is(t, "pnot") || Is(t, "styp") || Is(t, "sidx")))
    return false;
  Walker w(read, out);
  w.Boxes(0, fileSize, 0, true);
  return true;
}

}  // namespace vthumb
