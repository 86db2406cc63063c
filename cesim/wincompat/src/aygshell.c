/* The Windows Mobile shell's functions that the module uses, for desktop
 * Windows.  RegistryGetDWORD works on the desktop registry as on the device;
 * desktop Windows has no camera capture dialog, so SHCameraCapture fails with
 * HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), which the module treats as any
 * failed capture. */
#include <aygshell.h>
#include <regext.h>

HRESULT WINAPI RegistryGetDWORD(HKEY hKey, LPCWSTR pszSubKey, LPCWSTR pszValueName, DWORD *pdwData)
{
    HKEY hOpened = NULL;
    HKEY hQuery = hKey;
    DWORD dwType = REG_NONE;
    BYTE data[8];
    DWORD cbData = sizeof(data);
    LONG lResult;

    if (hKey == NULL || pdwData == NULL)
        return E_INVALIDARG;
    if (pszSubKey != NULL) {
        lResult = RegOpenKeyExW(hKey, pszSubKey, 0, KEY_QUERY_VALUE, &hOpened);
        if (lResult != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(lResult);
        hQuery = hOpened;
    }
    lResult = RegQueryValueExW(hQuery, pszValueName, NULL, &dwType, data, &cbData);
    if (hOpened != NULL)
        RegCloseKey(hOpened);
    if (lResult == ERROR_MORE_DATA)
        return E_DATATYPE_MISMATCH;
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    if (dwType != REG_DWORD || cbData != sizeof(DWORD))
        return E_DATATYPE_MISMATCH;
    CopyMemory(pdwData, data, sizeof(DWORD));
    return S_OK;
}

HRESULT WINAPI SHCameraCapture(PSHCAMERACAPTURE pshcc)
{
    if (pshcc == NULL || pshcc->cbSize != sizeof(SHCAMERACAPTURE))
        return E_INVALIDARG;
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}
