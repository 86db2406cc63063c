// CameraProbe.cpp - exports that let tests call the module's camera launch,
// contact photo mode and dialog dismissal directly: the module itself only
// exports its COM entry points.
#include "../../../../galvex/stdafx.h"
#include "../../../../galvex/hooks/CameraLaunch.h"
#include "../../../../galvex/hooks/ContactPhotoMode.h"
#include "../../../../galvex/hooks/CJUtility.h"
#include "../../../../galvex/autotest/AutoTestLib.h"

extern "C" {

int ProbeRunCameraAP(HWND hWnd, LPARAM lParam)
{
    return RunCameraAP(hWnd, lParam);
}

int ProbeRunCameraDB(HWND hWnd, LPWSTR lpszFilename)
{
    return RunCameraDB(hWnd, lpszFilename);
}

void ProbeSetDisableCameraFlag(DWORD dwValue)
{
    SetDisableCameraFlag(dwValue);
}

int ProbeIsFilePickerWindow(HWND hWnd)
{
    return IsFilePickerWindow(hWnd);
}

int ProbeIsStepmarkWindow(HWND hWnd)
{
    return IsStepmarkWindow(hWnd);
}

int ProbeIsContactChooser(HWND hWnd)
{
    return IsContactChooser(hWnd);
}

int ProbeIsPimgProcess(HWND hWnd)
{
    return IsPimgProcess(hWnd);
}

int ProbeCallContactPhotoMode(HWND hWnd)
{
    return CallContactPhotoMode(hWnd);
}

// As the frame procedure does on WM_COPYDATA: one object for one run.
void ProbeDismissDialogs(HWND hWnd)
{
    CJUtility utility;
    utility.DismissDialogs(hWnd);
}

BOOL ProbeAutoTestInitialize(LPCWSTR pszAppName)
{
    return AutoTestLib::Initialize(pszAppName);
}

BOOL ProbeAutoTestDeinitialize()
{
    return AutoTestLib::Deinitialize();
}

}  // extern "C"
