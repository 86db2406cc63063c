/* regext.h - the Windows Mobile shell's registry helper, for the desktop
 * Windows build. */
#ifndef GALVEX_WINCOMPAT_REGEXT_H
#define GALVEX_WINCOMPAT_REGEXT_H

#include <windows.h>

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

#endif
