// GifDetect.h - the animated GIF test.
#ifndef GALVEX_MEDIA_GIFDETECT_H
#define GALVEX_MEDIA_GIFDETECT_H

#include "../stdafx.h"

// 1 when the file is a GIF87a/GIF89a file that holds at least two images, 0
// for everything else (including files that cannot be opened).  Walks the
// file's blocks through CDataDrmFile, so protected files are read through the
// content-protection library; image data is skipped, never decoded.  The file
// name's extension is not looked at.
extern "C" BOOL IsAnimatedGifFile(LPCWSTR pszPath);

#endif // GALVEX_MEDIA_GIFDETECT_H
