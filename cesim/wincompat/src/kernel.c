/* GetModuleFileNameW, RegOpenKeyExW and CreateProcessW with Windows CE 5's
 * answers, GetSystemMetrics with the device's display, and GetProcAddressW.
 *
 * On Windows CE 5 a process identifier may stand in for a module handle: the
 * answer is the program file of that process.  The desktop answers
 * ERROR_MOD_NOT_FOUND; here a value that names no module of the calling
 * process is tried as a process identifier.
 *
 * Windows CE has no drive letters: the device's programs and files have paths
 * like "\windows\pimg.exe".  On the desktop the device is a drive, the drive of
 * the current directory (the Windows runner of the device starts every program
 * in the root of that drive), and a path on it is answered without its drive
 * letter, as the device would give it.  Paths on other drives keep theirs. */
#define GALVEX_WINCOMPAT_IMPLEMENTATION
/* QueryFullProcessImageNameW: Windows Vista and later. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

/* Drops "X:" when X is the drive of the current directory. */
static DWORD DeviceForm(LPWSTR path, DWORD length)
{
    WCHAR cwd[4];
    DWORD n;
    if (length < 3 || path[1] != L':' || path[2] != L'\\')
        return length;
    n = GetCurrentDirectoryW(4, cwd);
    if (n == 0 || cwd[1] != L':')
        return length;
    if ((path[0] | 0x20) != (cwd[0] | 0x20))
        return length;
    MoveMemory(path, path + 2, (length - 2 + 1) * sizeof(WCHAR));
    return length - 2;
}

/* The program file of a process, or 0 with the last error. */
static DWORD ProcessImage(DWORD processId, LPWSTR buffer, DWORD size)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    DWORD n = size;
    BOOL ok;
    if (process == NULL)
        return 0;
    ok = QueryFullProcessImageNameW(process, 0, buffer, &n);
    CloseHandle(process);
    return ok ? n : 0;
}

DWORD WINAPI WincompatGetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    WCHAR path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(hModule, path, MAX_PATH * 2);
    if (n == 0 && hModule != NULL && GetLastError() == ERROR_MOD_NOT_FOUND &&
        (UINT_PTR)hModule <= 0xFFFFFFFFu) {
        n = ProcessImage((DWORD)(UINT_PTR)hModule, path, MAX_PATH * 2);
        if (n == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    if (n == 0)
        return 0;
    if (n >= MAX_PATH * 2)
        n = MAX_PATH * 2 - 1;
    path[n] = 0;
    n = DeviceForm(path, n);
    if (lpFilename == NULL || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (n >= nSize) {
        /* Truncated, terminated, the buffer's size answered. */
        CopyMemory(lpFilename, path, (nSize - 1) * sizeof(WCHAR));
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    CopyMemory(lpFilename, path, (n + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return n;
}

LONG WINAPI WincompatRegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                   PHKEY phkResult)
{
    LONG rc;
    while (lpSubKey != NULL && *lpSubKey == L'\\')
        ++lpSubKey;
    /* Windows CE ignores samDesired ("not supported; set to 0"): the key is
       opened for everything the caller may do, for reading when more is
       refused. */
    (void)samDesired;
    rc = RegOpenKeyExW(hKey, lpSubKey, ulOptions, KEY_ALL_ACCESS, phkResult);
    if (rc == ERROR_ACCESS_DENIED)
        rc = RegOpenKeyExW(hKey, lpSubKey, ulOptions, KEY_READ, phkResult);
    return rc;
}

static BOOL IsFile(LPCWSTR path)
{
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* The program file as Windows CE finds it: ".exe" added to a name without an
 * extension; a name without a folder is looked for in "\Windows", then "\". */
static BOOL FindProgram(LPCWSTR name, WCHAR *out, size_t size)
{
    LPCWSTR base = name, p;
    BOOL extension = FALSE;
    size_t n = wcslen(name);
    for (p = name; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            base = p + 1;
    for (p = base; *p; ++p)
        if (*p == L'.')
            extension = TRUE;
    if (n + 16 >= size)
        return FALSE;
    if (base != name) {
        _snwprintf(out, size, extension ? L"%s" : L"%s.exe", name);
        return TRUE;
    }
    _snwprintf(out, size, extension ? L"\\Windows\\%s" : L"\\Windows\\%s.exe", name);
    if (IsFile(out))
        return TRUE;
    _snwprintf(out, size, extension ? L"\\%s" : L"\\%s.exe", name);
    return TRUE;
}

BOOL WINAPI WincompatCreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation)
{
    WCHAR image[MAX_PATH + 16];
    WCHAR *line;
    size_t chars;
    STARTUPINFOW si;
    BOOL ok;
    DWORD err;

    if (lpApplicationName == NULL || lpApplicationName[0] == 0 ||
        !FindProgram(lpApplicationName, image, MAX_PATH + 16)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* The desktop's command line: the quoted program, then the arguments. */
    chars = wcslen(image) + 4 + (lpCommandLine ? wcslen(lpCommandLine) : 0);
    line = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, chars * sizeof(WCHAR));
    if (line == NULL) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    _snwprintf(line, chars, lpCommandLine && lpCommandLine[0] ? L"\"%s\" %s" : L"\"%s\"", image,
               lpCommandLine ? lpCommandLine : L"");
    line[chars - 1] = 0;
    if (lpStartupInfo == NULL) {
        ZeroMemory(&si, sizeof(si));
        si.cb = sizeof(si);
        lpStartupInfo = &si;
    }
    ok = CreateProcessW(image, line, lpProcessAttributes, lpThreadAttributes, bInheritHandles, dwCreationFlags,
                        lpEnvironment, lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
    err = GetLastError();
    HeapFree(GetProcessHeap(), 0, line);
    SetLastError(err);
    return ok;
}

/* The device's display from GALVEX_DEVICE_DISPLAY ("240x320"); FALSE when
 * none (or a bad one) is given. */
static BOOL DeviceDisplay(int *cx, int *cy)
{
    char text[32];
    DWORD n = GetEnvironmentVariableA("GALVEX_DEVICE_DISPLAY", text, sizeof(text));
    int w = 0, h = 0;
    char tail = 0;
    if (n == 0 || n >= sizeof(text) || sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 ||
        w > 8192 || h > 8192)
        return FALSE;
    *cx = w;
    *cy = h;
    return TRUE;
}

int WINAPI WincompatGetSystemMetrics(int nIndex)
{
    int cx, cy;
    if ((nIndex == SM_CXSCREEN || nIndex == SM_CYSCREEN) && DeviceDisplay(&cx, &cy))
        return nIndex == SM_CXSCREEN ? cx : cy;
    return GetSystemMetrics(nIndex);
}

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName)
{
    char name[256];
    if (IS_INTRESOURCE(lpProcName))
        return GetProcAddress(hModule, (LPCSTR)lpProcName);
    if (WideCharToMultiByte(CP_ACP, 0, lpProcName, -1, name, sizeof(name), NULL, NULL) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    return GetProcAddress(hModule, name);
}
