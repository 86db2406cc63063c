/*
 * shlobj.h - shell object interfaces of the emulated device: IContextMenu.
 */
#ifndef _CESIM_SHLOBJ_H_
#define _CESIM_SHLOBJ_H_

#include <windef.h>
#include <unknwn.h>

EXTERN_C const IID IID_IContextMenu; /* {000214E4-0000-0000-C000-000000000046} */

/* QueryContextMenu flags */
#define CMF_NORMAL 0x00000000
#define CMF_DEFAULTONLY 0x00000001
#define CMF_VERBSONLY 0x00000002
#define CMF_EXPLORE 0x00000004
#define CMF_NOVERBS 0x00000008
#define CMF_CANRENAME 0x00000010

/* GetCommandString types */
#define GCS_VERBA 0x00000000
#define GCS_HELPTEXTA 0x00000001
#define GCS_VALIDATEA 0x00000002
#define GCS_VERBW 0x00000004
#define GCS_HELPTEXTW 0x00000005
#define GCS_VALIDATEW 0x00000006
/* The bit that makes a narrow type wide: GCS_HELPTEXTA 1 | 4 gives GCS_HELPTEXTW 5. It equals
   GCS_VERBW, so compare the whole type to tell requests apart. */
#define GCS_UNICODE 0x00000004

#define CMIC_MASK_HOTKEY 0x00000020
#define CMIC_MASK_ICON 0x00000010
#define CMIC_MASK_FLAG_NO_UI 0x00000400

typedef struct _CMInvokeCommandInfo {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  /* Test for an offset before reading this as text: MAKEINTRESOURCE(2) is the number 2 held in a
     pointer, with no string behind it. */
  LPCSTR lpVerb;       /* a verb, or MAKEINTRESOURCE(command offset) */
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  DWORD dwHotKey;
  HANDLE hIcon;
} CMINVOKECOMMANDINFO, *LPCMINVOKECOMMANDINFO;

#ifdef __cplusplus
/* GetCommandString types pszName as LPSTR for narrow and wide requests alike, so with a GCS_..W
   type the buffer has to be cast. */
interface IContextMenu : public IUnknown {
  STDMETHOD(QueryContextMenu)(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT uFlags) PURE;
  STDMETHOD(InvokeCommand)(LPCMINVOKECOMMANDINFO pici) PURE;
  STDMETHOD(GetCommandString)(UINT_PTR idCmd, UINT uType, UINT *pReserved, LPSTR pszName, UINT cchMax) PURE;
};
typedef IContextMenu *LPCONTEXTMENU;
#endif

#endif /* _CESIM_SHLOBJ_H_ */
