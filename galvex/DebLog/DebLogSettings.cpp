// DebLogSettings.cpp - the log's registry settings, its log file and the header
// line with the program's version.
#include "../stdafx.h"
#include "DebLogger.h"
#include "../module/Text.h"

// Room for the zone key's path and a zone name.
#define ZONE_KEY_CHARS 512

// Seeds and reads the log's registry settings, and opens the log file with its byte-order mark and
// version line. The logger's initialisation calls CreateGlobalSettings first, then ReadSettings
// for the general key and again for the program's own key, and OpenLogFile and WriteExeInfo when
// file output is on. Registering a zone runs CreateZoneSetting before ReadZoneSettings, because
// the reader fails without the OutputEnable value that the creator seeds. RegQueryDword leaves the
// caller's variable alone on failure, so defaults loaded beforehand survive a missing value.
// Notices go straight to the debug output, since the logger may not be ready yet.
int RegQueryDword(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszValue, DWORD *pdwValue)
{
    HKEY hKey = NULL;
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);

    if (RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return 1;
    LONG lResult = RegQueryValueExW(hKey, pszValue, NULL, &dwType, (LPBYTE)&dwValue, &cbValue);
    RegCloseKey(hKey);
    // A value of another type, such as a text, counts as missing, so the caller keeps its default
    // instead of misread bytes.
    if (lResult != ERROR_SUCCESS || dwType != REG_DWORD || cbValue != sizeof(DWORD))
        return 1;
    *pdwValue = dwValue;
    return 0;
}

// Needs a key already open for writing, whereas RegQueryDword opens its key from a path. Returns 0
// on success and 1 on failure.
int RegSetDword(HKEY hKey, LPCWSTR pszValue, DWORD dwValue)
{
    if (RegSetValueExW(hKey, pszValue, 0, REG_DWORD, (const BYTE *)&dwValue, sizeof(dwValue)) != ERROR_SUCCESS)
        return 1;
    return 0;
}

// Formats the message into a local buffer and prints it with the local time, program name and
// thread id. It must not use the logger's own print path, because it runs while the logger is
// still being initialised. The result is 1 on both paths and tells the caller nothing about
// success.
int PrintRegistryNotice(LPCWSTR pszFormat, ...)
{
    WCHAR szMessage[DEBLOG_MAX_TEXT + 1];
    WCHAR szPath[MAX_PATH];
    SYSTEMTIME st;
    va_list args;

    szMessage[0] = 0;
    va_start(args, pszFormat);
    _vsnwprintf(szMessage, DEBLOG_MAX_TEXT, pszFormat, args);
    va_end(args);
    // _vsnwprintf leaves a message that fills the limit without a terminator, so the last element
    // is set by hand.
    szMessage[DEBLOG_MAX_TEXT] = 0;

    GetLocalTime(&st);
    DWORD dwLen = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    // Without a program path the notice is still printed, just without the name field.
    if (dwLen == 0) {
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][%u]%s\n"), st.wHour, st.wMinute, st.wSecond, GetCurrentThreadId(),
                     szMessage);
        return 1;
    }
    // A path that fills the buffer may come back unterminated. A length of MAX_PATH would also
    // index one past the end, hence the clamp to MAX_PATH - 1.
    szPath[dwLen < MAX_PATH ? dwLen : MAX_PATH - 1] = 0;

    LPCWSTR pszShown = TEXT("");
    LPWSTR pszName = wcsrchr(szPath, TEXT('\\'));
    if (pszName != NULL) {
        pszName++;
        // Only a dot of the file name itself starts the extension.
        LPWSTR pszDot = wcsrchr(pszName, TEXT('.'));
        if (pszDot != NULL)
            *pszDot = 0;
        pszShown = pszName;
    }
    NKDbgPrintfW(TEXT("[%02d:%02d:%02d][%s.exe][%u]%s\n"), st.wHour, st.wMinute, st.wSecond, pszShown,
                 GetCurrentThreadId(), szMessage);
    return 1;
}

// The parent key must already exist, as it is opened and not created. If that fails, the 1
// returned here makes InitializeLocked give up and the process runs without a logger.
int CreateGlobalSettings()
{
    HKEY hNorva = NULL;
    HKEY hLogger = NULL;
    HKEY hZone = NULL;
    DWORD dwDisposition = 0;
    int nResult = 0;

    PrintRegistryNotice(TEXT("DEB_NORVA_PATH = %s"), DEB_NORVA_PATH);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DEB_NORVA_PATH, 0, KEY_ALL_ACCESS, &hNorva) != ERROR_SUCCESS) {
        PrintRegistryNotice(TEXT("Open registry key %s unsuccessfully, Last Error = 0x%08X"), DEB_NORVA_PATH,
                            GetLastError());
        return 1;
    }
    if (RegCreateKeyExW(hNorva, TEXT("DebLogger"), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hLogger, &dwDisposition) !=
        ERROR_SUCCESS) {
        PrintRegistryNotice(TEXT("Create registry key %s unsuccessfully, Last Error = 0x%08X"), TEXT("DebLogger"),
                            GetLastError());
        RegCloseKey(hNorva);
        return 1;
    }

    // Defaults are written only for a freshly created key, so values edited later in the registry
    // are kept on the next start.
    if (dwDisposition == REG_CREATED_NEW_KEY) {
        static const LPCWSTR s_apszNames[] = {
            TEXT("OutputType"), TEXT("Severity"), TEXT("FileMode"), TEXT("TimeFormat")
        };
        // Paired by index with s_apszNames, so both arrays must keep the same order and length.
        // OutputType 1 is debug output without a file, and FileMode 0 starts a new log file on
        // each open.
        static const DWORD s_adwDefaults[] = { 1, 3, 0, 0 };

        for (size_t i = 0; i < ARRAY_COUNT(s_apszNames); i++) {
            if (RegSetDword(hLogger, s_apszNames[i], s_adwDefaults[i]) == 0) {
                PrintRegistryNotice(TEXT("Succeed to set value of %s in registry key %s\r\n"), s_apszNames[i],
                                    TEXT("DebLogger"));
            } else {
                PrintRegistryNotice(TEXT("Set value of %s in registry key %s unsuccessfully, Last Error = 0x%08X"),
                                    s_apszNames[i], TEXT("DebLogger"), GetLastError());
                // The loop goes on after a failure so that the remaining values are still tried,
                // while the final result reports the failure.
                nResult = 1;
            }
        }
        // The Zone subkey has to exist before a zone is registered, because CreateZoneSetting only
        // opens it. Reusing dwDisposition is harmless here, as its test for the parent key is
        // already done.
        if (RegCreateKeyExW(hLogger, TEXT("Zone"), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hZone, &dwDisposition) !=
            ERROR_SUCCESS) {
            PrintRegistryNotice(TEXT("Failed to create subkey %s of %s, Last Error = 0x%08X\r\n"), TEXT("Zone"),
                                TEXT("DebLogger"), GetLastError());
            RegCloseKey(hLogger);
            RegCloseKey(hNorva);
            return 1;
        }
        PrintRegistryNotice(TEXT("Succeed to create subkey %s of %s\r\n"), TEXT("Zone"), TEXT("DebLogger"));
        RegCloseKey(hZone);
    }

    RegCloseKey(hLogger);
    RegCloseKey(hNorva);
    return nResult;
}

// Overwrites just the fields whose values are found, which lets calls be layered. If the general
// key has OutputType 1 and FileMode 0 and the program's key has only OutputType 3, the two calls
// end with OutputType 3 and FileMode 0.
void ReadSettings(LPCWSTR pszKey, DebLogSettings *pSettings)
{
    DWORD dwValue = 0;

    if (RegQueryDword(HKEY_LOCAL_MACHINE, pszKey, TEXT("OutputType"), &dwValue) == 0)
        pSettings->OutputType = (WORD)dwValue;
    if (RegQueryDword(HKEY_LOCAL_MACHINE, pszKey, TEXT("Severity"), &dwValue) == 0)
        pSettings->Severity = (WORD)dwValue;
    if (RegQueryDword(HKEY_LOCAL_MACHINE, pszKey, TEXT("FileMode"), &dwValue) == 0)
        pSettings->FileMode = (WORD)dwValue;
    // Only the low byte is kept, so a stored 0x0102 becomes 2.
    if (RegQueryDword(HKEY_LOCAL_MACHINE, pszKey, TEXT("TimeFormat"), &dwValue) == 0)
        pSettings->TimeFormat = (WORD)(dwValue & 0xFF);
}

// Makes sure that the zone has a key of its own, and returns 0 when it exists or was created. No
// Severity value is seeded, so a new zone takes the severity its caller supplies to
// ReadZoneSettings.
int CreateZoneSetting(LPCWSTR pszZoneName)
{
    HKEY hZones = NULL;
    HKEY hZone = NULL;
    DWORD dwDisposition = 0;
    int nResult = 0;

    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DEB_ZONE_KEY, 0, KEY_ALL_ACCESS, &hZones) != ERROR_SUCCESS) {
        PrintRegistryNotice(TEXT("Failed to open registry key %s, Last Error = 0x%08X\r\n"), DEB_ZONE_KEY,
                            GetLastError());
        return 1;
    }
    if (RegCreateKeyExW(hZones, pszZoneName, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hZone, &dwDisposition) !=
        ERROR_SUCCESS) {
        RegCloseKey(hZones);
        PrintRegistryNotice(TEXT("Failed to create subkey %s of %s, Last Error = 0x%08X\r\n"), pszZoneName,
                            DEB_ZONE_KEY, GetLastError());
        return 1;
    }
    // The disposition is tested first, so an existing zone keeps its OutputEnable value, including
    // a 0 set by hand.
    if (dwDisposition == REG_CREATED_NEW_KEY && RegSetDword(hZone, TEXT("OutputEnable"), 1) != 0) {
        PrintRegistryNotice(TEXT("Failed to set value of %s in registry key %s\\%s, Last Error = 0x%08X\r\n"),
                            TEXT("OutputEnable"), DEB_ZONE_KEY, pszZoneName, GetLastError());
        nResult = 1;
    }
    RegCloseKey(hZone);
    RegCloseKey(hZones);
    return nResult;
}

// OutputEnable is required and Severity is optional. On failure neither output is touched, and
// when just Severity is missing *pwSeverity keeps the value the caller put there.
int ReadZoneSettings(LPCWSTR pszZoneName, DWORD *pdwFlags, WORD *pwSeverity)
{
    WCHAR szKey[ZONE_KEY_CHARS];
    DWORD dwValue = 0;

    CopyText(szKey, ARRAY_COUNT(szKey), DEB_ZONE_KEY TEXT("\\"));
    // A name too long for the key path cannot be read.
    BOOL bFits = AppendText(szKey, ARRAY_COUNT(szKey), pszZoneName);
    if (!bFits || RegQueryDword(HKEY_LOCAL_MACHINE, szKey, TEXT("OutputEnable"), &dwValue) != 0) {
        PrintRegistryNotice(TEXT("Read value from registry key %s\\%s with zone name %s unsuccessfully"), szKey,
                            TEXT("OutputEnable"), pszZoneName);
        return 1;
    }
    *pdwFlags = dwValue;
    if (RegQueryDword(HKEY_LOCAL_MACHINE, szKey, TEXT("Severity"), &dwValue) == 0)
        *pwSeverity = (WORD)dwValue;
    return 0;
}

// ---- log file -----------------------------------------------------------------

int DebLogger::OpenLogFile(LPCWSTR pszPath)
{
    // Closing the previous file first keeps a repeated call from leaking its handle, and lets the
    // delete below work when the path is the same.
    if (m_hLogFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hLogFile);
        m_hLogFile = INVALID_HANDLE_VALUE;
    }
    // FileMode 0 discards the old log and other values append to it. The delete is not checked: if
    // it fails, OPEN_ALWAYS opens the old file and new lines follow its contents.
    if (m_settings.FileMode == 0)
        DeleteFileW(pszPath);

    m_hLogFile = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (m_hLogFile == INVALID_HANDLE_VALUE) {
        PrintDebugNotice(TEXT("Failed to create log file %s\n"), pszPath);
        return 1;
    }

    DWORD dwSizeHigh = 0;
    DWORD dwSize = GetFileSize(m_hLogFile, &dwSizeHigh);
    // The mark belongs at the very start, so it is written just to an empty file. Both halves of
    // the size count, since a file of exactly 4 GB has a low half of 0. FF FE marks the text as
    // little-endian UTF-16, the form in which lines are written.
    if (dwSize == 0 && dwSizeHigh == 0) {
        static const BYTE s_abByteOrderMark[2] = { 0xFF, 0xFE };
        DWORD dwWritten = 0;
        WriteFile(m_hLogFile, s_abByteOrderMark, sizeof(s_abByteOrderMark), &dwWritten, NULL);
    }
    // An existing file opens with its pointer at 0, where the next write would overwrite the
    // oldest lines.
    SetFilePointer(m_hLogFile, 0, NULL, FILE_END);
    return 0;
}

// Returns 1 when the header line was produced and 0 otherwise, the reverse of the settings
// functions. A program without version data gets a shorter line.
int DebLogger::WriteExeInfo()
{
    WCHAR szLine[512];
    SYSTEMTIME st;
    ExeVersion version;
    int nLen;

    GetLocalTime(&st);
    LPCWSTR pszTitle = GetExeFileTitle();
    if (m_hLogFile == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][%s.exe][DebLog]File handle is invalid in WriteExeInfo\n"), st.wHour,
                     st.wMinute, st.wSecond, pszTitle);
        return 0;
    }

    if (GetExeVersionInfo(&version))
        nLen = _snwprintf(szLine, ARRAY_COUNT(szLine), TEXT("[%02d:%02d:%02d][%s.exe][Version : %d.%d.%d.%d]\r\n"),
                          st.wHour, st.wMinute, st.wSecond, pszTitle, version.wMajor, version.wMinor,
                          version.wBuild, version.wRevision);
    else
        nLen = _snwprintf(szLine, ARRAY_COUNT(szLine), TEXT("[%02d:%02d:%02d][%s.exe]\r\n"), st.wHour, st.wMinute,
                          st.wSecond, pszTitle);
    // A negative length means that the text was cut, and a length equal to the buffer size means
    // that no terminator fitted. Either way the line is dropped, because the %s print below needs
    // a terminated text.
    if (nLen < 0 || nLen >= (int)ARRAY_COUNT(szLine))
        return 0;

    DWORD dwWritten = 0;
    WriteFile(m_hLogFile, szLine, (DWORD)nLen * sizeof(WCHAR), &dwWritten, NULL);
    NKDbgPrintfW(TEXT("%s"), szLine);
    return 1;
}

// Returns 1 and fills *pVersion, or returns 0 and leaves it untouched. The version block is
// fetched in two steps, first its size and then its data.
int DebLogger::GetExeVersionInfo(ExeVersion *pVersion)
{
    WCHAR szPath[MAX_PATH];
    SYSTEMTIME st;
    DWORD dwHandle = 0;

    DWORD dwLen = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    if (dwLen == 0) {
        GetLocalTime(&st);
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][DebLog]Failed to GetModuleFileName in GetExeVersionInfo\n"), st.wHour,
                     st.wMinute, st.wSecond);
        return 0;
    }
    szPath[dwLen < MAX_PATH ? dwLen : MAX_PATH - 1] = 0;

    DWORD dwSize = GetFileVersionInfoSizeW(szPath, &dwHandle);
    if (dwSize == 0)
        return 0;
    BYTE *pBlock = new BYTE[dwSize];
    if (pBlock == NULL)
        return 0;
    if (!GetFileVersionInfoW(szPath, 0, dwSize, pBlock)) {
        GetLocalTime(&st);
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][DebLog]Failed to GetFileVersionInfo from %s\n"), st.wHour, st.wMinute,
                     st.wSecond, szPath);
        delete[] pBlock;
        return 0;
    }

    VS_FIXEDFILEINFO *pInfo = NULL;
    UINT cbInfo = 0;
    // The root path "\\" selects the fixed version data. pInfo then points into pBlock, so the
    // numbers must be copied out before the block is deleted.
    if (!VerQueryValueW(pBlock, TEXT("\\"), (LPVOID *)&pInfo, &cbInfo) || pInfo == NULL ||
        cbInfo < sizeof(VS_FIXEDFILEINFO)) {
        GetLocalTime(&st);
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][DebLog]Failed to VerQueryValue from %s\n"), st.wHour, st.wMinute,
                     st.wSecond, szPath);
        delete[] pBlock;
        return 0;
    }
    // Each DWORD packs two parts, high word first: 0x00020005 in dwFileVersionMS gives major 2 and
    // minor 5.
    pVersion->wMajor = HIWORD(pInfo->dwFileVersionMS);
    pVersion->wMinor = LOWORD(pInfo->dwFileVersionMS);
    pVersion->wBuild = HIWORD(pInfo->dwFileVersionLS);
    pVersion->wRevision = LOWORD(pInfo->dwFileVersionLS);
    delete[] pBlock;
    return 1;
}
