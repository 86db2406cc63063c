/*
 * VideoThumb.h - the device's video-thumbnail object ("\Windows\VideoThumb.dll").
 *
 * Class {46E80774-C70A-4C94-99DA-8F1F468914DB}, created in process through the
 * registry (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32), interface
 * IVideoThumbnail {9D2CCE58-FF8B-4765-99B0-75297BF3351C}.  The gallery module
 * knows the object only by these two identifiers and GetThumbnail, the seventh
 * entry of the method table.  Of the three methods before it, SetFramePosition
 * and SetFitMode tune the object's later requests and GetVideoInfo answers
 * from the file's headers without changing any setting.  An object keeps only
 * its own settings; what outlives it is the cache of thumbnails made (in the
 * device folder, below) and each calling thread's time budget.
 *
 * Results of GetThumbnail and GetVideoInfo:
 *   S_OK                 done
 *   E_POINTER            a null argument
 *   E_INVALIDARG         a requested width or height of 0 or below, or above
 *                        VTHUMB_MAX_SIDE
 *   HRESULT_FROM_WIN32(e) the file could not be opened: e is CreateFileW's
 *                        error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
 *                        ERROR_ACCESS_DENIED for a folder or a path that
 *                        leaves the device, ...)
 *   VTHUMB_E_NOTVIDEO    no container format of a video file (an empty file
 *                        among them)
 *   VTHUMB_E_NOVIDEOSTREAM  a container without a video stream
 *   VTHUMB_E_UNDECODABLE no decoder for the stream, no picture could be
 *                        decoded, the picture is larger than the object
 *                        decodes (VTHUMB_MAX_SOURCE_SIDE, _PIXELS), or the
 *                        container's tables claim more memory than the
 *                        object gives them (VTHUMB_MAX_INDEX_BYTES)
 *   VTHUMB_E_TOOMANYSTREAMS  the container holds more than VTHUMB_MAX_STREAMS
 *                        streams
 *   HRESULT_FROM_WIN32(ERROR_TIMEOUT)  the file took longer than the object's
 *                        time limit (VTHUMB_TIME_LIMIT_MS, or what is left of
 *                        the calling thread's budget)
 *   VTHUMB_E_BUSY        the calling thread has used up its time budget
 *                        (below): nothing was tried; ask again later
 *   E_OUTOFMEMORY        memory or the bitmap could not be had
 * On every failure *phbm is NULL and the two integers are left as they were.
 */
#ifndef _VIDEOTHUMB_H_
#define _VIDEOTHUMB_H_

#include <windows.h>
#include <unknwn.h>

/* {46E80774-C70A-4C94-99DA-8F1F468914DB} */
static const CLSID CLSID_VideoThumbnail = {0x46E80774, 0xC70A, 0x4C94, {0x99, 0xDA, 0x8F, 0x1F, 0x46, 0x89, 0x14, 0xDB}};
/* {9D2CCE58-FF8B-4765-99B0-75297BF3351C} */
static const IID IID_IVideoThumbnail = {0x9D2CCE58, 0xFF8B, 0x4765, {0x99, 0xB0, 0x75, 0x29, 0x7B, 0xF3, 0x35, 0x1C}};

/* Largest width or height a thumbnail may be asked for. */
#define VTHUMB_MAX_SIDE 4096
/* Largest width or height of a video picture the object decodes, and its
 * largest area (4096 x 2304). */
#define VTHUMB_MAX_SOURCE_SIDE 4096
#define VTHUMB_MAX_SOURCE_PIXELS (4096L * 2304L)

#define VTHUMB_E_NOTVIDEO MAKE_HRESULT(1, FACILITY_ITF, 0x0201)      /* 0x80040201 */
#define VTHUMB_E_NOVIDEOSTREAM MAKE_HRESULT(1, FACILITY_ITF, 0x0202) /* 0x80040202 */
#define VTHUMB_E_UNDECODABLE MAKE_HRESULT(1, FACILITY_ITF, 0x0203)   /* 0x80040203 */
#define VTHUMB_E_TOOMANYSTREAMS MAKE_HRESULT(1, FACILITY_ITF, 0x0204) /* 0x80040204 */
#define VTHUMB_E_BUSY MAKE_HRESULT(1, FACILITY_ITF, 0x0205)          /* 0x80040205 */

/* Streams of a container the object looks at. */
#define VTHUMB_MAX_STREAMS 64
/* Memory the tables of an MP4-family file (sample sizes, times, chunks,
 * sync samples, edit lists, fragments' runs) may claim, as the demuxer keeps
 * them with its index; more is refused before anything is allocated.  No
 * single block the decoding libraries allocate may exceed
 * VTHUMB_MAX_BLOCK_BYTES either (a process-wide setting of those libraries). */
#define VTHUMB_MAX_INDEX_BYTES (96L << 20)
#define VTHUMB_MAX_BLOCK_BYTES (192L << 20)

/* Time: one request (GetThumbnail or GetVideoInfo) ends after at most
 * VTHUMB_TIME_LIMIT_MS.  Each thread that calls the object has a budget of
 * VTHUMB_THREAD_BUDGET_MS that fills again at VTHUMB_THREAD_BUDGET_MS per
 * VTHUMB_BUDGET_WINDOW_MS (a leaky bucket); the time of each request beyond
 * its first VTHUMB_UNCOUNTED_MS is taken from it, so quick requests cost it
 * nothing however many there are.  A request may run for what is left (and
 * the uncounted part), at most the limit; while less than
 * VTHUMB_MIN_SLICE_MS is left it fails at once with VTHUMB_E_BUSY, and is
 * answered again once the budget has filled.  So a thread that meets a
 * folder of files that each run into the limit loses about
 * VTHUMB_THREAD_BUDGET_MS in all, not the limit for each file.  Thumbnails
 * served from the cache (below) take no time from it. */
#define VTHUMB_TIME_LIMIT_MS 4000
#define VTHUMB_THREAD_BUDGET_MS 4000
#define VTHUMB_BUDGET_WINDOW_MS 30000
#define VTHUMB_MIN_SLICE_MS 250
#define VTHUMB_UNCOUNTED_MS 100

/* Cache: every thumbnail made of at most 40,000 pixels is kept in
 * "\Windows\VideoThumb" (at most 128 entry files of at most 162 KB, 64 sets of
 * two) and served again while the file's path, size, last write time and
 * first and last 4 KB and the request (box, fit mode, frame position) are
 * the same; a damaged entry is made again.  The format is described in the
 * object's source, ThumbCache.h. */

/* SetFramePosition: the automatic choice (the default). */
#define VTHUMB_POS_AUTO (-1L)

/* SetFitMode */
#define VTHUMB_FIT_LETTERBOX 0 /* the whole picture, aspect kept, centred on black in the box (default) */
#define VTHUMB_FIT_CROP 1      /* the box filled, aspect kept, what overflows cut off evenly */
#define VTHUMB_FIT_SHRINK 2    /* the whole picture, aspect kept, no bars: the bitmap is the picture's size */

#ifdef __cplusplus
interface IVideoThumbnail : public IUnknown {
  /* Which frame later requests take.  VTHUMB_POS_AUTO (the default): the
   * frame at a tenth of the video's length, or the first after it that is not
   * nearly uniform or dark (the black frames of a fade-in, a blank title), the
   * best one seen when none is.  0 to 1000: the first frame at that many
   * thousandths of the length, whatever it shows.  Other values: E_INVALIDARG
   * and the setting is kept. */
  STDMETHOD(SetFramePosition)(LONG lPermille) PURE;
  /* How the picture fills the requested box: VTHUMB_FIT_*.  Other values:
   * E_INVALIDARG and the setting is kept. */
  STDMETHOD(SetFitMode)(DWORD dwMode) PURE;
  /* The video's picture size as it is shown (sample aspect ratio and rotation
   * applied) and its length in milliseconds (0 when the file does not say),
   * from the file's headers without decoding. */
  STDMETHOD(GetVideoInfo)(LPCWSTR pszPath, int *pnWidth, int *pnHeight, DWORD *pdwDurationMs) PURE;
  /* A thumbnail of the video file pszPath (a device path): on entry *pnWidth
   * and *pnHeight are the box wanted, on success *phbm is a 32 bits per pixel
   * bitmap (a DIB section) that the caller owns and deletes with DeleteObject,
   * and *pnWidth, *pnHeight its size (the box itself except with
   * VTHUMB_FIT_SHRINK).  The picture is upright (the stream's rotation
   * applied) and keeps its shown aspect ratio. */
  STDMETHOD(GetThumbnail)(LPCWSTR pszPath, HBITMAP *phbm, int *pnWidth, int *pnHeight) PURE;
};
#endif

#endif /* _VIDEOTHUMB_H_ */
