/*
 * commctrl.h - the common controls of the emulated Windows CE device.
 *
 * The list-view control "SysListView32" and the image lists it draws its icons
 * from: exactly the subset that the device's programs and the module use, with
 * the platform's names, values and structure layouts.  The library is
 * commctrl (libcommctrl.so); a program calls InitCommonControlsEx with
 * ICC_LISTVIEW_CLASSES before it creates a list view.
 *
 * Sizes on the device (32-bit): LVITEMW 40 bytes, NMHDR 12, NMLISTVIEW 44,
 * LVHITTESTINFO 20.  On the 64-bit host the pointer-sized members are wider, so
 * code sizes its records with sizeof, never with the device's numbers.
 */
#ifndef _INC_COMMCTRL
#define _INC_COMMCTRL

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- initialisation ------------------------------------------------------- */
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize; /* sizeof(INITCOMMONCONTROLSEX) */
  DWORD dwICC;  /* ICC_* classes to register */
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001

/* Registers the classes named by dwICC for the calling process.  FALSE with
 * ERROR_INVALID_PARAMETER for a null record, a wrong dwSize, or no class of
 * this library among the bits. */
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *lpInitCtrls);
/* Registers every class of the library. */
void WINAPI InitCommonControls(void);

/* ---- notifications -------------------------------------------------------- */
/* NMHDR (winuser.h) heads every notification: the control, its identifier
 * (GWL_ID) and the NM_* or LVN_* code. */

#define NM_FIRST (0U - 0U)
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)

/* ---- custom draw ------------------------------------------------------------ */
/* NM_CUSTOMDRAW: the list view asks its parent before and after it paints
 * (CDDS_PREPAINT, CDDS_POSTPAINT) and, when the answer to CDDS_PREPAINT holds
 * CDRF_NOTIFYITEMDRAW, before and after each item it paints
 * (CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT).  The answers: CDRF_DODEFAULT (0),
 * CDRF_SKIPDEFAULT (the parent drew; the control draws nothing more of it),
 * CDRF_NEWFONT (an item is drawn with the font selected into hdc and the
 * record's colours), CDRF_NOTIFYPOSTPAINT, CDRF_NOTIFYITEMDRAW. */
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_SUBITEM 0x00020000

#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040

#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;  /* CDDS_* */
  HDC hdc;
  RECT rc;            /* the control's client area, or the item's bounds */
  DWORD dwItemSpec;   /* the item's index */
  UINT uItemState;    /* CDIS_* */
  LPARAM lItemlParam; /* the item's lParam */
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;   /* item stages: the text colour, which the parent may change */
  COLORREF clrTextBk; /* and the label background (CLR_NONE: none) */
  int iSubItem;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;

/* ---- image lists ---------------------------------------------------------- */
struct _IMAGELIST;
typedef struct _IMAGELIST *HIMAGELIST;

#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLORDDB 0x00FE
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020

#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_BLEND25 0x0002
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x0004
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50

#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

/* Images are kept as 32-bit pixels whatever the ILC_COLOR* flag; ILC_MASK is
 * accepted, masks are not kept (images are drawn opaque). */
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
/* Adds as many images as hbmImage is wide (its width / cx, at least one);
 * returns the index of the first, or -1. */
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
/* -1 removes all images. */
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int *cx, int *cy);
/* ILD_SELECTED / ILD_FOCUS blend the image with the highlight colour. */
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);

/* ---- the list-view control ------------------------------------------------ */
#define WC_LISTVIEWW TEXT("SysListView32")
#define WC_LISTVIEW WC_LISTVIEWW

/* styles */
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_NOSCROLL 0x2000
#define LVS_ALIGNTOP 0x0000
#define LVS_ALIGNLEFT 0x0800

/* extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE) */
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080

/* item record */
typedef struct tagLVITEMW {
  UINT mask;      /* LVIF_* fields that are valid */
  int iItem;
  int iSubItem;   /* 0: the item itself */
  UINT state;     /* LVIS_* */
  UINT stateMask; /* which state bits to get or set */
  LPWSTR pszText;
  int cchTextMax; /* capacity of pszText in characters, terminator included */
  int iImage;
  LPARAM lParam;  /* the application's value */
  int iIndent;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;
typedef LVITEMW *LPLVITEM;

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIF_NORECOMPUTE 0x0800

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000

/* LVM_GETITEMRECT codes (in RECT.left on input) */
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

/* LVM_GETNEXTITEM flags */
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

/* LVM_SETIMAGELIST / LVM_GETIMAGELIST */
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

/* hit test */
typedef struct tagLVHITTESTINFO {
  POINT pt;   /* client coordinates */
  UINT flags; /* LVHT_* */
  int iItem;
  int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

/* messages */
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_GETITEMSPACING (LVM_FIRST + 51)
#define LVM_SETICONSPACING (LVM_FIRST + 53)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

/* notifications */
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged; /* LVIF_* that changed */
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
typedef NMLISTVIEW NM_LISTVIEW;

#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)

/* ---- message wrappers ------------------------------------------------------ */
#define ListView_GetItemCount(hwnd) ((int)SendMessageW((hwnd), LVM_GETITEMCOUNT, 0, 0))
#define ListView_GetItem(hwnd, pitem) ((BOOL)SendMessageW((hwnd), LVM_GETITEMW, 0, (LPARAM)(LVITEMW *)(pitem)))
#define ListView_SetItem(hwnd, pitem) ((BOOL)SendMessageW((hwnd), LVM_SETITEMW, 0, (LPARAM)(const LVITEMW *)(pitem)))
#define ListView_InsertItem(hwnd, pitem) ((int)SendMessageW((hwnd), LVM_INSERTITEMW, 0, (LPARAM)(const LVITEMW *)(pitem)))
#define ListView_DeleteItem(hwnd, i) ((BOOL)SendMessageW((hwnd), LVM_DELETEITEM, (WPARAM)(int)(i), 0))
#define ListView_DeleteAllItems(hwnd) ((BOOL)SendMessageW((hwnd), LVM_DELETEALLITEMS, 0, 0))
#define ListView_GetNextItem(hwnd, i, flags) \
  ((int)SendMessageW((hwnd), LVM_GETNEXTITEM, (WPARAM)(int)(i), MAKELPARAM((flags), 0)))
#define ListView_GetItemState(hwnd, i, mask) ((UINT)SendMessageW((hwnd), LVM_GETITEMSTATE, (WPARAM)(i), (LPARAM)(mask)))
#define ListView_SetImageList(hwnd, himl, iImageList) \
  ((HIMAGELIST)SendMessageW((hwnd), LVM_SETIMAGELIST, (WPARAM)(iImageList), (LPARAM)(HIMAGELIST)(himl)))
#define ListView_GetImageList(hwnd, iImageList) ((HIMAGELIST)SendMessageW((hwnd), LVM_GETIMAGELIST, (WPARAM)(INT)(iImageList), 0))
#define ListView_HitTest(hwnd, pinfo) ((int)SendMessageW((hwnd), LVM_HITTEST, 0, (LPARAM)(LVHITTESTINFO *)(pinfo)))
#define ListView_EnsureVisible(hwnd, i, fPartialOK) \
  ((BOOL)SendMessageW((hwnd), LVM_ENSUREVISIBLE, (WPARAM)(int)(i), MAKELPARAM((fPartialOK), 0)))
#define ListView_Scroll(hwnd, dx, dy) ((BOOL)SendMessageW((hwnd), LVM_SCROLL, (WPARAM)(int)(dx), (LPARAM)(int)(dy)))
#define ListView_GetSelectedCount(hwnd) ((UINT)SendMessageW((hwnd), LVM_GETSELECTEDCOUNT, 0, 0))
#define ListView_SetExtendedListViewStyle(hwnd, dw) \
  ((DWORD)SendMessageW((hwnd), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)(dw)))
#define ListView_SetIconSpacing(hwnd, cx, cy) ((DWORD)SendMessageW((hwnd), LVM_SETICONSPACING, 0, MAKELONG((cx), (cy))))
#define ListView_SetBkColor(hwnd, clr) ((BOOL)SendMessageW((hwnd), LVM_SETBKCOLOR, 0, (LPARAM)(COLORREF)(clr)))
#define ListView_SetTextColor(hwnd, clr) ((BOOL)SendMessageW((hwnd), LVM_SETTEXTCOLOR, 0, (LPARAM)(COLORREF)(clr)))

#ifdef __cplusplus
} /* extern "C" */

/* The rectangle code goes in RECT.left. */
inline BOOL ListView_GetItemRect(HWND hwnd, int i, RECT *prc, int code) {
  if (prc) prc->left = code;
  return (BOOL)SendMessageW(hwnd, LVM_GETITEMRECT, (WPARAM)i, (LPARAM)prc);
}
/* Sets the state bits of stateMask to state, for item i or for all items (-1). */
inline BOOL ListView_SetItemState(HWND hwnd, int i, UINT state, UINT mask) {
  LVITEMW lvi;
  lvi.mask = LVIF_STATE;
  lvi.iItem = i;
  lvi.iSubItem = 0;
  lvi.state = state;
  lvi.stateMask = mask;
  lvi.pszText = 0;
  lvi.cchTextMax = 0;
  lvi.iImage = 0;
  lvi.lParam = 0;
  lvi.iIndent = 0;
  return (BOOL)SendMessageW(hwnd, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&lvi);
}
#endif

#endif /* _INC_COMMCTRL */
