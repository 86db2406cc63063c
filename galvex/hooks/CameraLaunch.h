// CameraLaunch.h - starting the camera (the camera application, or the shell's
// capture for pickers), the camera-disable switch, and the window predicates
// that choose between the paths.
#ifndef GALVEX_CAMERALAUNCH_H
#define GALVEX_CAMERALAUNCH_H

#include "../stdafx.h"

// Capture modes of the device's camera capture beyond the shell's own (0 to 2).
#define CAPTURE_MODE_CONTACT 100
#define CAPTURE_MODE_STEPMARK 101

// Where the camera-disable switch lives (under HKEY_LOCAL_MACHINE).
#define CAMERA_OEM_KEY TEXT("Software\\Microsoft\\Pictures\\Camera\\OEM")
#define CAMERA_DISABLE_VALUE TEXT("DisableCamera")

// What IsContactChooser hands to FindContactCardProc.
struct ContactCardSearch {
    DWORD dwProcessId;   // the process to look in
    HWND hWndFound;      // the contact summary card found, or NULL
};

// Starts "Camera.exe" through the shell.  Neither argument is used.  Returns
// the shell's success flag.
int RunCameraAP(HWND hWnd, LPARAM lParam);
// Runs the shell's camera capture for the frame window hWnd.  Returns 1 with
// the captured file's path in lpszFilename (MAX_PATH characters), else 0 with
// lpszFilename untouched.
int RunCameraDB(HWND hWnd, LPWSTR lpszFilename);
// Stores dwValue as "DisableCamera" when the camera's key exists.
void SetDisableCameraFlag(DWORD dwValue);

// The predicates look at the window and up to five of its ancestors (class
// names compared ignoring letter case), or at the window's process.
int IsFilePickerWindow(HWND hWnd);   // class "FILEPICKER"
int IsStepmarkWindow(HWND hWnd);     // class "NorvaStepmarkClass"
int IsContactChooser(HWND hWnd);     // class "MSContactChooser", or a contact summary card in the process
int IsPimgProcess(HWND hWnd);        // the process of "\windows\pimg.exe"
BOOL CALLBACK FindContactCardProc(HWND hWnd, LPARAM lParam);

#endif // GALVEX_CAMERALAUNCH_H
