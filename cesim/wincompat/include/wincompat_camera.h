/* wincompat_camera.h - control of the desktop Windows form of the shell's
 * camera capture (SHCameraCapture in cesim/wincompat).  Not a platform header.
 *
 * Desktop Windows has no camera.  What a capture gives is scripted through the
 * message queue named WINCOMPAT_CAMERA_SCRIPT: each capture that runs reads
 * one WINCOMPAT_CAMERA_OUTCOME from it, and takes a picture when there is
 * none.  Every call is reported as a WINCOMPAT_CAMERA_REQUEST on the queue
 * named WINCOMPAT_CAMERA_REQUESTS, when someone holds it open.  Both queues
 * allow broken pipes; prefix the names with L"" or u"" for wide text. */
#ifndef GALVEX_WINCOMPAT_CAMERA_H
#define GALVEX_WINCOMPAT_CAMERA_H

#include <windows.h>

#define WINCOMPAT_CAMERA_SCRIPT "GalvexCameraScript"
#define WINCOMPAT_CAMERA_REQUESTS "GalvexCameraRequests"

#define WINCOMPAT_CAMERA_PICTURE 0 /* S_OK and a new JPEG picture */
#define WINCOMPAT_CAMERA_CANCEL 1  /* S_FALSE */
#define WINCOMPAT_CAMERA_FAIL 2    /* the failure given (E_FAIL when it is not one) */

typedef struct WINCOMPAT_CAMERA_OUTCOME {
  DWORD dwOutcome;
  HRESULT hrFailure;
} WINCOMPAT_CAMERA_OUTCOME;

typedef struct WINCOMPAT_CAMERA_REQUEST {
  DWORD dwProcessId;
  DWORD dwMode;
  DWORD dwStillQuality;
  HRESULT hrResult;
  BOOL fHasInitialDir;
  WCHAR szInitialDir[MAX_PATH];
  WCHAR szFile[MAX_PATH];   /* the picture written, for S_OK */
} WINCOMPAT_CAMERA_REQUEST;

#endif
