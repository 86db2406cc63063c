// VideoThumbnail.h - a thumbnail of a video file from the device's
// video-thumbnail object.
#ifndef GALVEX_VIDEOTHUMBNAIL_H
#define GALVEX_VIDEOTHUMBNAIL_H

#include "../stdafx.h"

// {46E80774-C70A-4C94-99DA-8F1F468914DB}
extern const CLSID CLSID_VideoThumbnail;
// {9D2CCE58-FF8B-4765-99B0-75297BF3351C}
extern const IID IID_IVideoThumbnail;

// The device's video-thumbnail interface.  Only GetThumbnail, the seventh
// method of the table, is called; the three before it are the object's own.
interface IVideoThumbnail : public IUnknown {
    STDMETHOD(Reserved3)(void) PURE;
    STDMETHOD(Reserved4)(void) PURE;
    STDMETHOD(Reserved5)(void) PURE;
    // The path (at most 259 characters); on success *phBitmap is a bitmap that
    // the caller owns, and *pnWidth x *pnHeight (the size wanted on entry) its
    // size.
    STDMETHOD(GetThumbnail)(LPCWSTR pszPath, HBITMAP *phBitmap, int *pnWidth, int *pnHeight) PURE;
};

// One request per call; an instance lives on the caller's stack.
class CVideoThumbnail {
public:
    // Nonzero when *phBitmap holds the thumbnail of pszPath.
    int GetVideoThumbnail(LPCWSTR pszPath, HBITMAP *phBitmap, int *pnWidth, int *pnHeight);
};

#endif // GALVEX_VIDEOTHUMBNAIL_H
