// VideoFormat.cpp - which files count as videos: the file name's extension,
// against the device's list of video formats or the default extensions.
#include "../stdafx.h"
#include "VideoThumbWnd.h"

// Used when the device names no video formats.
static const LPCWSTR s_rgszDefaultVideoExtensions[] = {
    TEXT("3gp"), TEXT("3g2"), TEXT("mp4"), TEXT("m4v"), TEXT("avi")
};

// Never videos when the device names its formats.
static const LPCWSTR s_rgszExcludedExtensions[] = { TEXT("wmv"), TEXT("wma") };

// The extension: the text after the last dot of the path, or NULL.
static LPCWSTR FindExtension(LPCWSTR pszPath)
{
    LPCWSTR pszDot = wcsrchr(pszPath, TEXT('.'));
    return pszDot != NULL ? pszDot + 1 : NULL;
}

void CVideoThumbWnd::LoadSupportedVideoFormat()
{
    HKEY hKey = NULL;

    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\Microsoft\\Pictures\\Camera\\OEM"), 0, KEY_ALL_ACCESS,
                      &hKey) != ERROR_SUCCESS)
        return;

    DWORD dwType = 0;
    DWORD cbData = sizeof(m_szSupportedVideoFormat);
    LONG lResult = RegQueryValueExW(hKey, TEXT("SupportedVideoFormat"), NULL, &dwType,
                                    (LPBYTE)m_szSupportedVideoFormat, &cbData);
    if (lResult != ERROR_SUCCESS || dwType != REG_SZ)
        m_szSupportedVideoFormat[0] = 0;
    // A text stored without its terminator still ends inside the buffer.
    m_szSupportedVideoFormat[ARRAY_COUNT(m_szSupportedVideoFormat) - 1] = 0;
    if (lResult == ERROR_SUCCESS && cbData / sizeof(WCHAR) < ARRAY_COUNT(m_szSupportedVideoFormat))
        m_szSupportedVideoFormat[cbData / sizeof(WCHAR)] = 0;
    RegCloseKey(hKey);
}

int CVideoThumbWnd::HasFileExtension(LPCWSTR pszPath, LPCWSTR pszExtension)
{
    LPCWSTR pszFileExtension = FindExtension(pszPath);
    if (pszFileExtension == NULL)
        return 0;
    return _wcsicmp(pszFileExtension, pszExtension) == 0;
}

int CVideoThumbWnd::IsVideoFile(LPCWSTR pszPath) const
{
    size_t i;

    if (m_szSupportedVideoFormat[0] == 0) {
        for (i = 0; i < ARRAY_COUNT(s_rgszDefaultVideoExtensions); i++) {
            if (HasFileExtension(pszPath, s_rgszDefaultVideoExtensions[i]))
                return 1;
        }
        return 0;
    }

    LPCWSTR pszExtension = FindExtension(pszPath);
    if (pszExtension == NULL)
        return 0;
    for (i = 0; i < ARRAY_COUNT(s_rgszExcludedExtensions); i++) {
        if (_wcsicmp(pszExtension, s_rgszExcludedExtensions[i]) == 0)
            return 0;
    }

    // The list is searched for the extension in lower case, then in upper case.
    WCHAR szCased[MAX_PATH];
    size_t nLen = 0;
    while (pszExtension[nLen] != 0 && nLen + 1 < ARRAY_COUNT(szCased)) {
        szCased[nLen] = towlower(pszExtension[nLen]);
        nLen++;
    }
    szCased[nLen] = 0;
    if (wcsstr(m_szSupportedVideoFormat, szCased) != NULL)
        return 1;
    for (i = 0; i < nLen; i++)
        szCased[i] = towupper(szCased[i]);
    return wcsstr(m_szSupportedVideoFormat, szCased) != NULL;
}
