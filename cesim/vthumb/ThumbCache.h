// ThumbCache.h - the video-thumbnail object's cache of the thumbnails it has
// made, kept in the device folder under "\Windows\VideoThumb" and read and
// written only through the device's file API.
//
// A thumbnail is found again by its key: the video's device path (letter
// case ignored), its size, its last write time, a checksum of its first and
// last 4 KB, and the request (box, fit mode, frame position).  A file that
// changed in any of these is made afresh.  The cache holds at most
// kSets x kWays entry files ("SS-W.vtc": SS the set in two hex digits, W the
// way), each one thumbnail of at most kMaxPixels pixels:
//
//   offset  size  what (integers little-endian)
//   0       4     "VTC1"
//   4       4     total size of the entry file in bytes
//   8       8     the video's size in bytes
//   16      8     the video's last write time (FILETIME)
//   24      4     checksum (CRC-32) of the video's first and last 4 KB
//   28      4     box width        32  4  box height
//   36      4     fit mode         40  4  frame position (permille, -1 automatic)
//   44      4     picture width    48  4  picture height
//   52      4     N: the path's length in UTF-16 units
//   56      2N    the path, upper case
//   56+2N   4WH   the pixels, 0x00RRGGBB, top row first
//   end-4   4     CRC-32 of everything before it
//
// An entry that does not read back whole and right (damage, a write cut off,
// another version) is removed and made again at the next request; a file in
// the folder's place is removed and the folder made.  Failing to read or
// write the cache never fails a request.
#pragma once

#include <cstdint>
#include <string>

#include "FrameGrabber.h"

namespace vthumb {

class ThumbCache {
 public:
  static constexpr int kSets = 64;
  static constexpr int kWays = 2;
  static constexpr int kMaxPixels = 40000;  // 200 x 200: the gallery's boxes, and more
  static constexpr uint32_t kMaxEntryBytes = 56 + 2 * 260 + 4 * kMaxPixels + 4;

  struct Key {
    std::u16string path;  // upper case
    uint64_t size = 0;
    uint64_t writeTime = 0;
    uint32_t fingerprint = 0;
    int32_t boxWidth = 0, boxHeight = 0, fit = 0, permille = 0;
  };

  // The key of a request; false when the file cannot be described (missing,
  // a folder, a pattern) or the box is larger than the cache keeps.
  static bool MakeKey(const WCHAR *path, int boxWidth, int boxHeight, const GrabOptions &options, Key *key);
  static bool LookUp(const Key &key, Picture *out);
  static void Store(const Key &key, const Picture &picture);
};

}  // namespace vthumb
