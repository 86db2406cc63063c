// Mp4Survey.h - what the tables of an MP4-family file (MP4, MOV, 3GP, 3G2,
// M4V: ISO base media boxes) claim, read from the box headers and table
// counts alone, before a demuxer allocates anything for them.  A table's
// count says how many entries the demuxer will allocate, whatever the file
// really holds behind it: a table that claims 530 million sample sizes costs
// gigabytes though it fills a sparse file of zeros.
#pragma once

#include <cstdint>
#include <functional>

namespace vthumb {

// Reads up to `size` bytes at `offset` into `buffer`; answers the count read
// (fewer at the end of the file) or -1 on failure.
using ReadAt = std::function<int64_t(int64_t offset, void *buffer, int64_t size)>;

struct Mp4Tables {
  int tracks = 0;             // "trak" boxes in the movie box
  uint64_t indexBytes = 0;    // memory the demuxer's tables and index would take, estimated
  int topLevelBoxes = 0;
};

// Walks the boxes of a file of `fileSize` bytes.  False when the file does
// not begin with a box of the family (then nothing is claimed).
bool SurveyMp4(const ReadAt &read, int64_t fileSize, Mp4Tables *out);

}  // namespace vthumb
