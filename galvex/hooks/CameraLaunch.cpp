// CameraLaunch.cpp - camera launch, the camera-disable switch and the window
// predicates of the hooks.
#include "../stdafx.h"
#include <shellapi.h>
#include <aygshell.h>
#include "CameraLaunch.h"
#include "ContactPhotoMode.h"
#include "../DebLog/DebLog.h"
#include "../autotest/AutoTestLib.h"
#include "../module/Text.h"

// The window itself and up to five ancestors.
#define ANCESTOR_WALK_WINDOWS 6
// Children looked at on each level below a top-level "dialog" window.
#define CARD_WALK_CHILDREN 6
// Characters of the frame's text taken as the capture's folder, terminator included.
#define INITIAL_DIR_CHARS 39

// Starts the camera in one of two ways, sets the registry switch that disables it, and works out
// what kind of window is asking. RunCameraDB turns the answers into capture settings, testing for
// Stepmark first, then CallContactPhotoMode, then IsContactChooser. The class tests climb from the
// window through its parents, while the process tests first turn the window into a process
// identifier. IsContactChooser does both: when the climb fails, it enumerates the top-level
// windows with FindContactCardProc, which answers through a ContactCardSearch on the caller's
// stack. State variables are written only while g_dwAutoTestEnable is nonzero.
static int HasClassInAncestors(HWND hWnd, LPCWSTR pszClassName)
{
    WCHAR szClassName[MAX_PATH];

    // The window itself counts as the first of the six, so the last one looked at is its fifth
    // ancestor. A class name that cannot be read does not end the walk; the parent is still tried.
    for (int i = 0; i < ANCESTOR_WALK_WINDOWS && hWnd != NULL; i++) {
        szClassName[0] = 0;
        if (GetClassNameW(hWnd, szClassName, MAX_PATH) > 0) {
            szClassName[MAX_PATH - 1] = 0;
            if (_wcsicmp(szClassName, pszClassName) == 0)
                return 1;
        }
        hWnd = GetParent(hWnd);
    }
    return 0;
}

// Nonzero when the window's class name can be read, is not empty and equals
// pszClassName ignoring case.
static int HasClass(HWND hWnd, LPCWSTR pszClassName)
{
    WCHAR szClassName[MAX_PATH];

    szClassName[0] = 0;
    if (GetClassNameW(hWnd, szClassName, MAX_PATH) <= 0)
        return 0;
    szClassName[MAX_PATH - 1] = 0;
    return szClassName[0] != 0 && _wcsicmp(szClassName, pszClassName) == 0;
}

int RunCameraAP(HWND hWnd, LPARAM lParam)
{
    SHELLEXECUTEINFO sei;

    // Zeroing leaves the verb, parameters and directory NULL, so the shell applies its defaults.
    ZeroMemory(&sei, sizeof(sei));
    sei.cbSize = sizeof(sei);
    sei.fMask = 0;
    sei.lpFile = TEXT("Camera.exe");
    sei.nShow = SW_SHOW;
    // Reduced to exactly 1 or 0, because the same number is both published and returned.
    int nResult = ShellExecuteEx(&sei) ? 1 : 0;

    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("RunCameraAP"), nResult);
    return nResult;
}

int RunCameraDB(HWND hWnd, LPWSTR lpszFilename)
{
    SHCAMERACAPTURE shcc;
    WCHAR szInitialDir[MAX_PATH];

    ZeroMemory(&shcc, sizeof(shcc));
    shcc.cbSize = sizeof(shcc);
    shcc.hwndOwner = hWnd;
    shcc.szFile[0] = 0;
    szInitialDir[0] = 0;
    // At most 38 characters plus the terminator are taken, so a 50-character text is cut to its
    // first 38. With no text the folder stays NULL and the shell chooses where to start.
    // szInitialDir is only pointed to, so it has to live until SHCameraCapture returns.
    if (GetWindowTextW(hWnd, szInitialDir, INITIAL_DIR_CHARS) > 0) {
        szInitialDir[INITIAL_DIR_CHARS - 1] = 0;
        shcc.pszInitialDir = szInitialDir;
    } else {
        shcc.pszInitialDir = NULL;
    }
    shcc.pszDefaultFileName = NULL;
    shcc.pszTitle = NULL;
    shcc.VideoTypes = (CAMERACAPTURE_VIDEOTYPES)0;
    shcc.nResolutionWidth = 0;
    shcc.nResolutionHeight = 0;
    shcc.nVideoTimeLimit = 0;

    // The Stepmark test comes first and settles the mode alone; it is also the only case that asks
    // for high still quality.
    if (IsStepmarkWindow(hWnd)) {
        shcc.StillQuality = CAMERACAPTURE_STILLQUALITY_HIGH;
        shcc.Mode = (CAMERACAPTURE_MODE)CAPTURE_MODE_STEPMARK;
        LUMORA_LOG(TEXT("RunCameraDB Stepmark Case."));
    } else {
        shcc.StillQuality = CAMERACAPTURE_STILLQUALITY_NORMAL;
        // The second test may enumerate all top-level windows, so it runs only when the first one
        // returns 0.
        if (CallContactPhotoMode(hWnd) || IsContactChooser(hWnd))
            shcc.Mode = (CAMERACAPTURE_MODE)CAPTURE_MODE_CONTACT;
        else
            shcc.Mode = CAMERACAPTURE_MODE_STILL;
    }

    HRESULT hr = SHCameraCapture(&shcc);

    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("RunCameraDB"), TEXT("Success"));
    // Compared with S_OK rather than tested with SUCCEEDED, because a cancelled capture returns
    // S_FALSE, which is a success code without a picture.
    if (hr != S_OK)
        return 0;

    CopyText(lpszFilename, MAX_PATH, shcc.szFile);
    LUMORA_LOG(TEXT("RunCameraDB lpszFilename = %s, shcc.szFile = %s"), lpszFilename, shcc.szFile);
    return 1;
}

// DetailViewProc calls this with 1 before the gallery handles its camera command and with 0 from a
// message it posts to itself, so the two calls belong together.
void SetDisableCameraFlag(DWORD dwValue)
{
    HKEY hKey = NULL;

    // The key is never created: without it there is no switch to set.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CAMERA_OEM_KEY, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return;
    // Unlike the key, the value is created here when it does not exist yet.
    RegSetValueExW(hKey, CAMERA_DISABLE_VALUE, 0, REG_DWORD, (const BYTE *)&dwValue, sizeof(DWORD));
    RegCloseKey(hKey);

    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("SetDisableCameraFlag"), (int)dwValue);
}

// CallContactPhotoMode uses this as its first gate and returns 0 for windows outside a picker.
int IsFilePickerWindow(HWND hWnd)
{
    return HasClassInAncestors(hWnd, TEXT("FILEPICKER"));
}

int IsStepmarkWindow(HWND hWnd)
{
    return HasClassInAncestors(hWnd, TEXT("NorvaStepmarkClass"));
}

int IsContactChooser(HWND hWnd)
{
    if (HasClassInAncestors(hWnd, TEXT("MSContactChooser")))
        return 1;

    // Starts at 0 so that a window whose process cannot be determined is recognised below and
    // answered with 0.
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return 0;

    ContactCardSearch search;
    search.dwProcessId = dwProcessId;
    search.hWndFound = NULL;
    EnumWindows(FindContactCardProc, (LPARAM)&search);
    // The result is read from the search record, not from EnumWindows, which returns FALSE when
    // the callback stops it early on a find.
    return search.hWndFound != NULL ? 1 : 0;
}

int IsPimgProcess(HWND hWnd)
{
    WCHAR szModule[MAX_PATH];
    DWORD dwProcessId = 0;

    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return 0;
    // On Windows CE 5 a process identifier names that process's program here.
    DWORD nLen = GetModuleFileNameW((HMODULE)(UINT_PTR)dwProcessId, szModule, MAX_PATH);
    if (nLen == 0)
        return 0;
    szModule[MAX_PATH - 1] = 0;
    return _wcsicmp(szModule, TEXT("\\windows\\pimg.exe")) == 0 ? 1 : 0;
}

BOOL CALLBACK FindContactCardProc(HWND hWnd, LPARAM lParam)
{
    ContactCardSearch *pSearch = (ContactCardSearch *)lParam;
    DWORD dwProcessId = 0;

    // Cleared on every call, so a find survives only because returning FALSE ends the enumeration
    // at once.
    pSearch->hWndFound = NULL;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0 || dwProcessId != pSearch->dwProcessId)
        return TRUE;
    if (!HasClass(hWnd, TEXT("dialog")))
        return TRUE;

    // The card sits in a "dialog" child of the top-level "dialog" window.
    HWND hWndChild = GetWindow(hWnd, GW_CHILD);
    // Both levels are limited to six siblings, so at most 36 inner windows are examined for each
    // top-level dialog. Children later in the order are not seen.
    for (int i = 0; i < CARD_WALK_CHILDREN && hWndChild != NULL; i++) {
        if (HasClass(hWndChild, TEXT("dialog"))) {
            HWND hWndInner = GetWindow(hWndChild, GW_CHILD);
            for (int j = 0; j < CARD_WALK_CHILDREN && hWndInner != NULL; j++) {
                if (HasClass(hWndInner, TEXT("CONTACTS_SUMMARY_CARD"))) {
                    pSearch->hWndFound = hWndInner;
                    return FALSE;
                }
                hWndInner = GetWindow(hWndInner, GW_HWNDNEXT);
            }
        }
        hWndChild = GetWindow(hWndChild, GW_HWNDNEXT);
    }
    return TRUE;
}
