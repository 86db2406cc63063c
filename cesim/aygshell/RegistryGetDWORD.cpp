// RegistryGetDWORD: reads one REG_DWORD value (see regext.h).
#include "internal/core.h"

#include <regext.h>

#include <cstring>

extern "C" HRESULT WINAPI RegistryGetDWORD(HKEY hKey, LPCWSTR pszSubKey, LPCWSTR pszValueName, DWORD *pdwData) {
  if (hKey == nullptr || pdwData == nullptr) return E_INVALIDARG;
  HKEY key = hKey;
  if (pszSubKey != nullptr) {
    LONG err = RegOpenKeyExW(hKey, pszSubKey, 0, 0, &key);
    if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  }
  DWORD type = REG_NONE;
  BYTE data[8];
  DWORD size = sizeof data;
  LONG err = RegQueryValueExW(key, pszValueName, nullptr, &type, data, &size);
  if (key != hKey) RegCloseKey(key);
  // A value too large for the buffer cannot be a 4-byte number.
  if (err == ERROR_MORE_DATA) return E_DATATYPE_MISMATCH;
  if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  if (type != REG_DWORD || size != sizeof(DWORD)) return E_DATATYPE_MISMATCH;
  std::memcpy(pdwData, data, sizeof(DWORD));
  return S_OK;
}
