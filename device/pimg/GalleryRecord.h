// GalleryRecord.h - the gallery's record behind each list item's lParam.
//
// The record is the gallery's own; the plug-in reads two texts from it: the
// item path at byte offset 26 and, for records whose text there is shorter
// than 4 characters, the alternative path at byte offset 30.  A record in the
// alternative form keeps a one-character tag at offset 26 (so the text there
// has one character) and the path from offset 30 on.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace pimg {

enum RecordKind : DWORD {
  kRecordCamera = 1,
  kRecordPicture = 2,
  kRecordGif = 3,
  kRecordVideo = 4,
};

// The camera item's text at offset 26: the tail of the camera's class text.
constexpr char16_t kCameraItemText[] = u"81B-1DFC-4bd0-A72A-A9B3CCCDA653}";
// Tag of a record in the alternative form.
constexpr char16_t kAltPathTag = u'~';

struct GalleryItemRecord {
  DWORD cbSize;          // 0: sizeof(GalleryItemRecord)
  DWORD dwKind;          // 4: RecordKind
  DWORD dwFlags;         // 8
  FILETIME ftLastWrite;  // 12
  DWORD nFileSize;       // 20
  WORD wImage;           // 24: image index in the gallery's image list
  WCHAR szText[MAX_PATH + 2];  // 26: the path, or the tag and (from 30) the path
};

static_assert(offsetof(GalleryItemRecord, szText) == 26, "item path at byte offset 26");

// Fills a record with an item path (cut to MAX_PATH - 1 characters).  With
// alternative set, the record takes the alternative form.
inline void SetRecordPath(GalleryItemRecord *r, const std::u16string &path, bool alternative) {
  size_t at = 0;
  for (WCHAR &c : r->szText) c = 0;
  if (alternative) {
    r->szText[0] = kAltPathTag;
    r->szText[1] = 0;
    at = 2;  // byte offset 30
  }
  size_t n = std::min(path.size(), size_t(MAX_PATH - 1));
  for (size_t i = 0; i < n; ++i) r->szText[at + i] = path[i];
}

// The item path as the gallery reads it back.
inline std::u16string RecordPath(const GalleryItemRecord *r) {
  const WCHAR *p = r->szText;
  if (p[0] == kAltPathTag && p[1] == 0) p += 2;
  std::u16string s;
  for (size_t i = 0; i < MAX_PATH && p[i]; ++i) s += p[i];
  return s;
}

}  // namespace pimg
