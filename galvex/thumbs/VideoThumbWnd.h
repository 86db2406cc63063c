// VideoThumbWnd.h - the thumbnail overlay window of one list item.
//
// Every item of a hooked list view gets one overlay, a child window of the
// list view placed over the item.  For a video the overlay shows a thumbnail
// of the video, stretched to the overlay, with the video badge in its
// bottom-right corner; for anything else it stays hidden and only works out
// whether its item is an animated GIF (the layout then draws the GIF badge
// onto the list).  A tap on a shown overlay goes to the list view as a tap on
// the item below.
//
// The overlays are owned by the hook record's overlay array and deleted
// through their virtual destructor, which resets them; the windows go with
// the list view.
#ifndef GALVEX_VIDEOTHUMBWND_H
#define GALVEX_VIDEOTHUMBWND_H

#include "../stdafx.h"
#include "../resource.h"

// The overlay window class, registered while the module is attached.
#define THUMBWND_CLASS TEXT("ThumbWndClass")

// The badges' icons for VGA screens (40 x 40) are 100 above the small ones.
#define BADGE_ICON_OFFSET_VGA (IDI_VIDEO_BADGE_VGA - IDI_VIDEO_BADGE)

// Added to IDI_VIDEO_BADGE and IDI_GIF_BADGE: 0, or 100 once an overlay was
// made on a VGA screen.
extern int g_nBadgeIconOffset;
// How far a badge is set in from a rectangle's right and bottom edges.
extern SIZE g_sizeBadge;

class CVideoThumbWnd {
public:
    CVideoThumbWnd();
    virtual ~CVideoThumbWnd();

    static ATOM RegisterWndClass(HINSTANCE hInstance, LPCWSTR pszClassName);
    static void UnregisterWndClass(HINSTANCE hInstance, LPCWSTR pszClassName);

    // Creates the (hidden) window as a child of hWndParent.  Nonzero when a
    // parent was given, whether or not the window came into being.
    int Create(HWND hWndParent, int nLeft, int nTop, int nRight, int nBottom);
    // Shows the overlay for the item's path (a video with its thumbnail) or
    // hides it (anything else); always nonzero.
    int ShowFor(LPCWSTR pszPath);
    // Forgets the thumbnail, the paths and the badge icons, and hides the window.
    void Reset();

    void OnPaint();
    void OnLButtonDown(WPARAM wParam, LPARAM lParam);
    void DrawVideoBadge(HDC hDC, LPCRECT prc);
    void DrawGifBadge(HDC hDC, LPCRECT prc);
    BOOL IsAnimatedGif() const { return m_bAnimatedGif; }

    // Video file recognition.
    void LoadSupportedVideoFormat();
    int IsVideoFile(LPCWSTR pszPath) const;
    static int HasFileExtension(LPCWSTR pszPath, LPCWSTR pszExtension);

    // Holds a thumbnail of the video afterwards (nonzero), or not (0).
    int UpdateThumbnail(LPCWSTR pszPath);

    HWND m_hWnd;
    WCHAR m_szThumbPath[MAX_PATH];
    WCHAR m_szFailedPath[MAX_PATH];
    WCHAR m_szSupportedVideoFormat[MAX_PATH];
    HICON m_hVideoIcon;
    HICON m_hGifIcon;
    HBITMAP m_hThumbBitmap;
    int m_nThumbWidth;
    int m_nThumbHeight;
    BOOL m_bAnimatedGif;
    WCHAR m_szGifCheckedPath[MAX_PATH];

private:
    void DrawBadge(HDC hDC, LPCRECT prc, HICON *phIcon, int nIconId);

    CVideoThumbWnd(const CVideoThumbWnd &);
    CVideoThumbWnd &operator=(const CVideoThumbWnd &);
};

LRESULT CALLBACK ThumbWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif // GALVEX_VIDEOTHUMBWND_H
