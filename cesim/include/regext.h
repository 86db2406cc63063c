/*
 * regext.h - registry helpers of the Windows Mobile shell (aygshell) on the
 * emulated device.
 *
 * RegistryGetDWORD reads a REG_DWORD value: hKey is an open key or a root;
 * pszSubKey names a key below it (NULL: hKey itself); pszValueName names the
 * value (NULL: the default value).  Results:
 *  - S_OK: *pdwData holds the value.
 *  - E_INVALIDARG: hKey or pdwData is NULL.
 *  - E_DATATYPE_MISMATCH: the value is not a REG_DWORD of 4 bytes.
 *  - any error of opening the key or reading the value, as
 *    HRESULT_FROM_WIN32 (a missing key or value:
 *    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
 * On failure *pdwData is left as it was.
 */
#ifndef _CESIM_REGEXT_H_
#define _CESIM_REGEXT_H_

#include <windef.h>
#include <winerror.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef E_DATATYPE_MISMATCH
#define E_DATATYPE_MISMATCH ((HRESULT)0x8007065DL)
#endif

HRESULT WINAPI RegistryGetDWORD(HKEY hKey, LPCWSTR pszSubKey, LPCWSTR pszValueName, DWORD *pdwData);

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_REGEXT_H_ */
