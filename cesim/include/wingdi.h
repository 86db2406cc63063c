/*
 * wingdi.h - the graphics device interface of the emulated Windows CE device.
 *
 * Device contexts, bitmaps (device-dependent, compatible and DIB sections),
 * brushes, pens, the system font, regions and clipping, block transfers and
 * stretching, with the platform's names, values and structure layouts.  Only
 * what the module and the device's programs use is declared.
 *
 * How this GDI draws:
 *  - Every device context draws real pixels.  Window and screen device
 *    contexts draw into the screen, a 32-bit surface; a window's device
 *    context is clipped to the parts of its client area that are visible
 *    (children and windows in front are cut out), and a paint context of
 *    BeginPaint also to the update region.  Selecting a clipping region
 *    replaces the update-region clip of a paint context, never the visible
 *    region.  Memory device contexts draw into the bitmap selected into them;
 *    a new one holds a 1 x 1 monochrome bitmap, as on the device.
 *  - Coordinates are the device's MM_TEXT pixels; there are no mapping modes.
 *  - Bitmaps have 1 (monochrome), 16 (5-6-5, or 5-5-5 as BI_RGB DIBs), 24 or 32
 *    bits per pixel; palettes and 2-, 4- and 8-bit bitmaps are not supported
 *    and are refused with ERROR_NOT_SUPPORTED.
 *  - Text is drawn anti-aliased from outline fonts (FreeType with the Debian
 *    fonts DejaVu Sans, DejaVu Sans Mono and, for characters they lack, Droid
 *    Sans Fallback).  The stock SYSTEM_FONT, and a LOGFONTW with lfHeight 0,
 *    is 8 points: 11 pixels on 96-dpi screens, 21 on 192-dpi screens.  Text
 *    is UTF-16; a surrogate pair is one character.
 */
#ifndef _WINGDI_
#define _WINGDI_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- colours ----------------------------------------------------------------- */
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

/* ---- device capabilities ------------------------------------------------------ */
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_STRETCHBLT 0x0800

int WINAPI GetDeviceCaps(HDC hdc, int nIndex);

/* ---- device contexts --------------------------------------------------------------- */
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
/* Selecting a bitmap works only in a memory device context, and a bitmap can
 * be selected into one device context at a time.  Selecting a region is
 * SelectClipRgn and answers the region type. */
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
/* Stock objects need not be deleted; deleting one does nothing.  An object
 * that is selected into a device context is not deleted (FALSE). */
BOOL WINAPI DeleteObject(HGDIOBJ ho);
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
DWORD WINAPI GetObjectType(HGDIOBJ h);

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

/* ---- stock objects ---------------------------------------------------------------- */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
HGDIOBJ WINAPI GetStockObject(int i);

/* ---- brushes and pens ---------------------------------------------------------------- */
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
/* Pens are drawn one pixel wide whatever their width. */
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);

/* ---- text attributes ------------------------------------------------------------------- */
#define TRANSPARENT 1
#define OPAQUE 2
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);

/* ---- fonts ------------------------------------------------------------------------------------- */
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_SWISS 0x20
#define FF_MODERN 0x30

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

/* lfHeight < 0: the characters' em height in pixels; > 0: the cell height
 * (ascent + descent); 0: the system font's size.  A weight from FW_SEMIBOLD
 * up is bold; lfItalic slants, lfUnderline and lfStrikeOut draw their lines.
 * FIXED_PITCH, or a face name of a fixed-pitch family ("Courier New", a name
 * with "Mono"), gives the fixed-pitch face; any other name the proportional
 * one.  lfWidth, lfEscapement and lfOrientation are ignored (text is drawn
 * upright at its natural width).  Heights are limited to 1000 pixels. */
HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lplf);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
/* (x, y) is the top left of the text's cell (TA_TOP | TA_LEFT).  lpDx, when
 * given, holds one advance per UTF-16 unit (a surrogate pair advances by the
 * sum of its two). */
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCWSTR lpString, UINT c,
                        const INT *lpDx);

/* ---- bitmaps ------------------------------------------------------------------------------- */
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

/* Rows of the initial bits are padded to 16 bits, as on the platform. */
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
/* A bitmap like the device context's: 32 bits for the screen and windows,
 * the depth of the selected bitmap for a memory device context (so a fresh
 * memory device context gives monochrome bitmaps).  Zero width or height
 * gives a 1 x 1 monochrome bitmap. */
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
/* 16 (BI_RGB 5-5-5 or BI_BITFIELDS 5-6-5), 24 and 32 bits per pixel; a
 * positive biHeight gives a bottom-up DIB.  hSection must be NULL. */
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, VOID **ppvBits, HANDLE hSection,
                                DWORD offset);
/* Knows BITMAP for bitmaps and LOGFONTW for fonts. */
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

/* ---- block transfers ------------------------------------------------------------------------- */
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

/* Stretch modes.  When a bitmap grows, every mode repeats pixels except
 * BILINEAR and HALFTONE, which interpolate; when it shrinks, BLACKONWHITE
 * combines the pixels it drops with AND, WHITEONBLACK with OR, and the
 * others drop them. */
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define BILINEAR 5
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

int WINAPI SetStretchBltMode(HDC hdc, int mode);
int WINAPI GetStretchBltMode(HDC hdc);
/* Raster operations: the ones defined above; others fail with
 * ERROR_NOT_SUPPORTED.  A monochrome source draws its black pixels in the
 * destination's text colour and its white pixels in its background colour;
 * a colour source drawn onto a monochrome bitmap gives white where it has the
 * source's background colour and black elsewhere. */
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
/* Negative widths or heights mirror the image. */
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

/* ---- shapes ------------------------------------------------------------------------------------- */
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);

/* ---- regions and clipping -------------------------------------------------------------------------- */
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect);
BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect);
BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
/* The region is copied; NULL removes the clip. */
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

#ifdef __cplusplus
}
#endif

#define GetObject GetObjectW
#define GetTextMetrics GetTextMetricsW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define ExtTextOut ExtTextOutW
#define CreateFontIndirect CreateFontIndirectW

#endif /* _WINGDI_ */
