/*
 * aygshell.h - the Windows Mobile shell library of the emulated device
 * (aygshell): the camera capture dialog.
 *
 * SHCameraCapture runs a capture and returns when it has ended:
 *  - S_OK: a picture was taken; szFile holds the full path of the new JPEG file.
 *  - S_FALSE: the user cancelled.
 *  - E_INVALIDARG: pshcc is NULL, cbSize is not sizeof(SHCAMERACAPTURE),
 *    hwndOwner is neither NULL nor a window, pszInitialDir names a folder that
 *    does not exist, pszDefaultFileName does not end in ".jpg" for a still
 *    picture or together with the folder makes more than 256 characters, or
 *    StillQuality, VideoTypes or Mode hold no known value.
 *  - HRESULT_FROM_WIN32(ERROR_RESOURCE_DISABLED) (0x800710D5): the camera is
 *    disabled ("DisableCamera" under HKEY_LOCAL_MACHINE\Software\Microsoft\
 *    Pictures\Camera\OEM is a nonzero REG_DWORD).
 *  - HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): a video mode; the device's
 *    capture takes still pictures only.
 *  - other errors: the capture failed, or the file could not be written.
 * The owner window is disabled while the capture runs, as under a modal dialog.
 * Besides the documented modes the device's capture knows two of its maker's:
 * 100 (a contact photo: a square picture) and 101 (for the maker's Stepmark
 * application: a picture as for a still).  What a capture gives is controlled
 * by the host (cesim/camera.h); its picture is a real JPEG whose quality
 * follows StillQuality.
 *
 * The layout is the device's (564 bytes there and in the 32-bit desktop
 * Windows build; pointer members make it larger on a 64-bit host).
 */
#ifndef _CESIM_AYGSHELL_H_
#define _CESIM_AYGSHELL_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* As with the device's compiler, these enumerations are ints: the device's
 * capture modes 100 and 101 and other values fit into them. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define CESIM_INT_ENUM : int
#else
#define CESIM_INT_ENUM
#endif

typedef enum CESIM_INT_ENUM {
  CAMERACAPTURE_MODE_STILL = 0,
  CAMERACAPTURE_MODE_VIDEOONLY = 1,
  CAMERACAPTURE_MODE_VIDEOWITHAUDIO = 2
} CAMERACAPTURE_MODE;

typedef enum CESIM_INT_ENUM {
  CAMERACAPTURE_STILLQUALITY_DEFAULT = 0,
  CAMERACAPTURE_STILLQUALITY_LOW = 1,
  CAMERACAPTURE_STILLQUALITY_NORMAL = 2,
  CAMERACAPTURE_STILLQUALITY_HIGH = 3
} CAMERACAPTURE_STILLQUALITY;

typedef enum CESIM_INT_ENUM {
  CAMERACAPTURE_VIDEOTYPE_ALL = 0xFFFF,
  CAMERACAPTURE_VIDEOTYPE_STANDARD = 1,
  CAMERACAPTURE_VIDEOTYPE_MESSAGING = 2
} CAMERACAPTURE_VIDEOTYPES;

typedef struct tagSHCAMERACAPTURE {
  DWORD cbSize;
  HWND hwndOwner;
  WCHAR szFile[MAX_PATH];
  LPCWSTR pszInitialDir;
  LPCWSTR pszDefaultFileName;
  LPCWSTR pszTitle;
  CAMERACAPTURE_STILLQUALITY StillQuality;
  CAMERACAPTURE_VIDEOTYPES VideoTypes;
  DWORD nResolutionWidth;
  DWORD nResolutionHeight;
  DWORD nVideoTimeLimit;
  CAMERACAPTURE_MODE Mode;
} SHCAMERACAPTURE, *PSHCAMERACAPTURE;

HRESULT WINAPI SHCameraCapture(PSHCAMERACAPTURE pshcc);

#undef CESIM_INT_ENUM

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_AYGSHELL_H_ */
