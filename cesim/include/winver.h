/*
 * winver.h - version resources of the emulated device's program files.
 *
 * GetFileVersionInfoSizeW/GetFileVersionInfoW read the VS_VERSIONINFO resource of
 * a program file in the PE format (a device path); VerQueryValueW looks values up
 * in the copied block: "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation"
 * the language and code page pairs, "\StringFileInfo\<lang><codepage>\<Name>" a text.
 */
#ifndef _CESIM_WINVER_H_
#define _CESIM_WINVER_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL

#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L

#define VOS_UNKNOWN 0x00000000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L

#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

#define VFT2_UNKNOWN 0x00000000L

#define VS_VERSION_INFO 1
#define RT_VERSION MAKEINTRESOURCE(16)

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;        /* VS_FFI_SIGNATURE */
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;    /* major << 16 | minor */
  DWORD dwFileVersionLS;    /* build << 16 | revision */
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL WINAPI VerQueryValueW(const LPVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen);

#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_WINVER_H_ */
