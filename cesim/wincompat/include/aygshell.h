/* aygshell.h - the Windows Mobile shell's camera capture, for the desktop
 * Windows build.  Layout and values are the device's (564 bytes on 32 bits). */
#ifndef GALVEX_WINCOMPAT_AYGSHELL_H
#define GALVEX_WINCOMPAT_AYGSHELL_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the request a caller fills in for SHCameraCapture: the enums give its mode and quality
   choices, and the answer comes back as the HRESULT and, for a picture, the path in szFile. */
typedef enum {
  CAMERACAPTURE_MODE_STILL = 0,
  CAMERACAPTURE_MODE_VIDEOONLY = 1,
  CAMERACAPTURE_MODE_VIDEOWITHAUDIO = 2
} CAMERACAPTURE_MODE;

typedef enum {
  CAMERACAPTURE_STILLQUALITY_DEFAULT = 0,
  CAMERACAPTURE_STILLQUALITY_LOW = 1,
  CAMERACAPTURE_STILLQUALITY_NORMAL = 2,
  CAMERACAPTURE_STILLQUALITY_HIGH = 3
} CAMERACAPTURE_STILLQUALITY;

typedef enum {
  CAMERACAPTURE_VIDEOTYPE_ALL = 0xFFFF,
  CAMERACAPTURE_VIDEOTYPE_STANDARD = 1,
  CAMERACAPTURE_VIDEOTYPE_MESSAGING = 2
} CAMERACAPTURE_VIDEOTYPES;

typedef struct tagSHCAMERACAPTURE {
  /* Must equal sizeof(SHCAMERACAPTURE), or SHCameraCapture answers E_INVALIDARG. */
  DWORD cbSize;
  HWND hwndOwner;
  WCHAR szFile[MAX_PATH];
  LPCWSTR pszInitialDir;
  LPCWSTR pszDefaultFileName;
  LPCWSTR pszTitle;
  CAMERACAPTURE_STILLQUALITY StillQuality;
  CAMERACAPTURE_VIDEOTYPES VideoTypes;
  /* Zero leaves the default size; width and height are each cut to 2048 on their own. */
  DWORD nResolutionWidth;
  DWORD nResolutionHeight;
  DWORD nVideoTimeLimit;
  CAMERACAPTURE_MODE Mode;
} SHCAMERACAPTURE, *PSHCAMERACAPTURE;

HRESULT WINAPI SHCameraCapture(PSHCAMERACAPTURE pshcc);

#ifdef __cplusplus
}
#endif

#endif
