// VideoThumbnail.cpp - thumbnails of video files from the device's
// video-thumbnail object, and the overlay's one thumbnail.
#include "../stdafx.h"
#include "VideoThumbnail.h"
#include "VideoThumbWnd.h"
#include "../DebLog/DebLog.h"
#include "../autotest/AutoTestLib.h"

// {46E80774-C70A-4C94-99DA-8F1F468914DB}
const CLSID CLSID_VideoThumbnail = { 0x46E80774, 0xC70A, 0x4C94, { 0x99, 0xDA, 0x8F, 0x1F, 0x46, 0x89, 0x14, 0xDB } };
// {9D2CCE58-FF8B-4765-99B0-75297BF3351C}
const IID IID_IVideoThumbnail = { 0x9D2CCE58, 0xFF8B, 0x4765, { 0x99, 0xB0, 0x75, 0x29, 0x7B, 0xF3, 0x35, 0x1C } };

namespace {

// Holds the object's interface and releases it when the holder goes.
class CThumbnailRef {
public:
    CThumbnailRef() : m_p(NULL) {}
    // The pointer is still null when creation failed or was never reached, so the release is
    // guarded.
    ~CThumbnailRef()
    {
        if (m_p != NULL)
            m_p->Release();
    }
    IVideoThumbnail *m_p;

private:
    // Copying is blocked because two holders of one pointer would each release the same single
    // reference.
    CThumbnailRef(const CThumbnailRef &);
    CThumbnailRef &operator=(const CThumbnailRef &);
};

}  // namespace

int CVideoThumbnail::GetVideoThumbnail(LPCWSTR pszPath, HBITMAP *phBitmap, int *pnWidth, int *pnHeight)
{
    LUMORA_LOG(TEXT("Starting GetVideoThumbnail"));

    // S_FALSE counts as success here and also needs its own CoUninitialize. A failure such as
    // RPC_E_CHANGED_MODE adds no initialisation, so that path returns without undoing one.
    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        LUMORA_LOG(TEXT("End GetVideoThumbnail, failed to get video thumbnail."));
        return 0;
    }

    {
        CThumbnailRef thumbnail;
        hr = CoCreateInstance(CLSID_VideoThumbnail, NULL, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                              (LPVOID *)&thumbnail.m_p);
        if (SUCCEEDED(hr)) {
            // A success code with a null pointer is turned into a failure, so the result test
            // below covers it as well.
            if (thumbnail.m_p != NULL)
                hr = thumbnail.m_p->GetThumbnail(pszPath, phBitmap, pnWidth, pnHeight);
            else
                hr = E_NOINTERFACE;
        }
    }   // the interface is released here, before COM is left
    CoUninitialize();

    if (SUCCEEDED(hr)) {
        LUMORA_LOG(TEXT("End GetVideoThumbnail, succeeded to get video thumbnail."));
        return 1;
    }
    LUMORA_LOG(TEXT("End GetVideoThumbnail, failed to get video thumbnail."));
    return 0;
}

int CVideoThumbWnd::UpdateThumbnail(LPCWSTR pszPath)
{
    // Both lookups ignore case. A hit returns before the current bitmap is touched; this method
    // reads the two remembered paths but does not set them.
    if (_wcsicmp(pszPath, m_szThumbPath) == 0)
        return 1;
    if (_wcsicmp(pszPath, m_szFailedPath) == 0)
        return 0;

    // The old bitmap goes before the request, because the call writes a new handle into the same
    // member and the old one would leak.
    if (m_hThumbBitmap != NULL) {
        DeleteObject(m_hThumbBitmap);
        m_hThumbBitmap = NULL;
    }

    // The overlay's client size goes in as the wanted size. The same two variables come back with
    // the bitmap's real size, and that is what gets stored below.
    RECT rcClient = { 0, 0, 0, 0 };
    GetClientRect(m_hWnd, &rcClient);
    int nWidth = rcClient.right - rcClient.left;
    int nHeight = rcClient.bottom - rcClient.top;

    CVideoThumbnail thumbnail;
    if (!thumbnail.GetVideoThumbnail(pszPath, &m_hThumbBitmap, &nWidth, &nHeight)) {
        // Only a successful request hands over a bitmap.
        m_hThumbBitmap = NULL;
        return 0;
    }

    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("GetVideoThumbnail"), pszPath);

    m_nThumbWidth = nWidth;
    m_nThumbHeight = nHeight;
    return 1;
}
