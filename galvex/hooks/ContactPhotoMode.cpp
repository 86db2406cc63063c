// ContactPhotoMode.cpp - the programs whose pickers take contact photos.
#include "../stdafx.h"
#include <regext.h>
#include "ContactPhotoMode.h"
#include "CameraLaunch.h"
#include "ListQueries.h"
#include "../DebLog/DebLog.h"

// Further programs, by file name, in one text (no separator prescribed).
#define LUMORA_KEY TEXT("Software\\Norva\\Lumora\\")
#define CONTACT_MODE_MODULE_VALUE TEXT("ContactModeModule")
#define CONTACT_MODE_MODULE_CHARS 520
// The Tarsa2D widget for which "\Windows\Norva_HDlg.exe" takes contact photos.
#define TARSA2D_KEY TEXT("Software\\Norva\\Tarsa2D")
#define CURRENT_WIDGET_VALUE TEXT("CurrentWidget")
#define CONTACT_WIDGET 4

// Programs that always ask for a contact photo.
static const LPCWSTR s_rgszContactPrograms[] = {
    TEXT("\\windows\\poutlook.exe"),
    TEXT("\\Windows\\QuickDial.exe"),
    TEXT("\\Windows\\Circlefolk.exe"),
};

int CallContactPhotoMode(HWND hWnd)
{
    WCHAR szModuleName[MAX_PATH];
    WCHAR szFilename[MAX_PATH];
    WCHAR szContactModeModule[CONTACT_MODE_MODULE_CHARS];
    DWORD dwProcessId = 0;

    if (!IsFilePickerWindow(hWnd))
        return 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return 0;

    // On Windows CE 5 a process identifier names that process's program here.
    szModuleName[0] = 0;
    DWORD nLen = GetModuleFileNameW((HMODULE)(UINT_PTR)dwProcessId, szModuleName, MAX_PATH);
    if (nLen == 0)
        szModuleName[0] = 0;
    szModuleName[MAX_PATH - 1] = 0;
    LUMORA_LOG(TEXT("CallContactPhotoMode szModuleName = %s"), szModuleName);
    if (nLen == 0)
        return 0;

    for (size_t i = 0; i < ARRAY_COUNT(s_rgszContactPrograms); i++) {
        if (_wcsicmp(szModuleName, s_rgszContactPrograms[i]) == 0)
            return 1;
    }

    if (_wcsicmp(szModuleName, TEXT("\\Windows\\Norva_HDlg.exe")) == 0) {
        DWORD dwWidget = 0;
        if (RegistryGetDWORD(HKEY_LOCAL_MACHINE, TARSA2D_KEY, CURRENT_WIDGET_VALUE, &dwWidget) != S_OK ||
            dwWidget == CONTACT_WIDGET)
            return 1;
    }

    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LUMORA_KEY, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return 0;
    ZeroMemory(szContactModeModule, sizeof(szContactModeModule));
    DWORD dwType = 0;
    DWORD cbData = sizeof(szContactModeModule);
    LONG lResult = RegQueryValueExW(hKey, CONTACT_MODE_MODULE_VALUE, NULL, &dwType, (LPBYTE)szContactModeModule,
                                    &cbData);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS || dwType != REG_SZ)
        szContactModeModule[0] = 0;
    // A text stored without its terminator may fill the whole buffer.
    szContactModeModule[CONTACT_MODE_MODULE_CHARS - 1] = 0;
    if (szContactModeModule[0] == 0)
        return 0;

    GetPathFileName(szFilename, szModuleName, (int)wcslen(szModuleName) + 1);
    LUMORA_LOG(TEXT("CallContactPhotoMode szFilename = %s, szContactModeModule = %s"), szFilename,
               szContactModeModule);
    if (szFilename[0] == 0)
        return 0;
    return wcsstr(szContactModeModule, szFilename) != NULL ? 1 : 0;
}
