/* The Windows Mobile shell's functions that the module and the device's
 * programs use, for desktop Windows.
 *
 * RegistryGetDWORD works on the desktop registry as on the device.
 *
 * SHCameraCapture: desktop Windows has no camera and no capture dialog.  This
 * capture checks the request as the device does (owner window, initial
 * folder, quality, mode, default file name, the camera-disable switch
 * "DisableCamera" below HKLM\Software\Microsoft\Pictures\Camera\OEM, video
 * modes not supported), disables the owner while it runs, as a modal capture
 * does, and then gives what its script says (wincompat_camera.h): a picture,
 * a cancel (S_FALSE) or a failure; a picture when the script is empty.  A
 * picture is a real JPEG file of a synthetic scene, encoded with the system's
 * JPEG codec (WIC), written into the initial folder or "\My Documents\My
 * Pictures" (made when missing), named by pszDefaultFileName or else
 * "IMG_nnnn.jpg" with the first free number.  Every call is reported on the
 * requests queue. */
#define COBJMACROS
#include <aygshell.h>
#include <regext.h>
#include <msgqueue.h>
#include <wincompat_camera.h>
#include <wincodec.h>
#include <stdio.h>
#include <string.h>

/* Reads DWORD values from the registry and plays a scripted camera. SHCameraCapture drives the
   camera part: Validate refuses bad requests, NextOutcome fetches the scripted result, TakePicture
   picks the path and size and has WriteJpeg encode what RenderScene draws, and Report posts the
   result. HRESULTs carry the outcome throughout, and only an exact S_OK means that a picture
   exists, since a cancel is S_FALSE. The one state kept between calls is the shot counter. */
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
    /* Without a subkey the value is read from hKey itself; hOpened then stays NULL, so the
       caller's key is not closed below. */
    if (pszSubKey != NULL) {
        lResult = RegOpenKeyExW(hKey, pszSubKey, 0, KEY_QUERY_VALUE, &hOpened);
        if (lResult != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(lResult);
        hQuery = hOpened;
    }
    lResult = RegQueryValueExW(hQuery, pszValueName, NULL, &dwType, data, &cbData);
    if (hOpened != NULL)
        RegCloseKey(hOpened);
    /* A value longer than the 8-byte buffer cannot be a DWORD, so it gets the same answer as a
       wrong type. An 8-byte REG_QWORD does fit and is caught by the type test instead. */
    if (lResult == ERROR_MORE_DATA)
        return E_DATATYPE_MISMATCH;
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    if (dwType != REG_DWORD || cbData != sizeof(DWORD))
        return E_DATATYPE_MISMATCH;
    CopyMemory(pdwData, data, sizeof(DWORD));
    return S_OK;
}

/* ---- the camera ------------------------------------------------------------------------ */

#define MODE_CONTACT 100  /* the maker's contact photo mode */
/* Both maker modes lie outside CAMERACAPTURE_MODE, so Mode is cast to DWORD before it is compared
   with them. */
#define MODE_STEPMARK 101 /* the maker's Stepmark mode */

/* Kept apart from the full path because CreateDirectoryW makes only one level at a time. */
static const WCHAR kDefaultFolderParent[] = L"\\My Documents";
static const WCHAR kDefaultFolder[] = L"\\My Documents\\My Pictures";

static BOOL IsFolder(LPCWSTR path)
{
    DWORD a = GetFileAttributesW(path);
    /* INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
       test a missing path would pass as a folder. */
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static BOOL EndsWithJpg(LPCWSTR name)
{
    size_t n = wcslen(name);
    /* The length test comes first so that the pointer never moves before the start of a short
       name. */
    return n >= 4 && _wcsicmp(name + n - 4, L".jpg") == 0;
}

/* Returns S_OK or the failure to hand to the caller. The order decides which error wins: a video
   request with an empty default name gets E_INVALIDARG, and a disabled camera is reported before
   an unsupported mode. */
static HRESULT Validate(const SHCAMERACAPTURE *c)
{
    DWORD disabled = 0;
    BOOL video = c->Mode == CAMERACAPTURE_MODE_VIDEOONLY || c->Mode == CAMERACAPTURE_MODE_VIDEOWITHAUDIO;
    if (c->hwndOwner != NULL && !IsWindow(c->hwndOwner))
        return E_INVALIDARG;
    if (c->pszInitialDir != NULL && !IsFolder(c->pszInitialDir))
        return E_INVALIDARG;
    if ((DWORD)c->StillQuality > CAMERACAPTURE_STILLQUALITY_HIGH)
        return E_INVALIDARG;
    switch ((DWORD)c->Mode) {
    case CAMERACAPTURE_MODE_STILL:
    case CAMERACAPTURE_MODE_VIDEOONLY:
    case CAMERACAPTURE_MODE_VIDEOWITHAUDIO:
    case MODE_CONTACT:
    case MODE_STEPMARK:
        break;
    default:
        return E_INVALIDARG;
    }
    if (c->pszDefaultFileName != NULL) {
        /* The folder that TakePicture will use, so the length is checked against the real path.
           The default folder has 25 characters, which leaves 231 for the name; with separator and
           terminator, 256 still fits in MAX_PATH. */
        size_t folder = c->pszInitialDir ? wcslen(c->pszInitialDir) : wcslen(kDefaultFolder);
        if (c->pszDefaultFileName[0] == 0 || wcspbrk(c->pszDefaultFileName, L"\\/") != NULL)
            return E_INVALIDARG;
        if (!video && !EndsWithJpg(c->pszDefaultFileName))
            return E_INVALIDARG;
        if (folder + wcslen(c->pszDefaultFileName) > 256)
            return E_INVALIDARG;
    }
    /* A missing key, a missing value or one of another type makes RegistryGetDWORD fail, which
       leaves the camera enabled. */
    if (RegistryGetDWORD(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Pictures\\Camera\\OEM", L"DisableCamera",
                         &disabled) == S_OK &&
        disabled != 0)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DISABLED);
    if (video)
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    return S_OK;
}

/* Opens one end of a queue for messages of at most cbMessage bytes; the caller closes the handle.
   dwMaxMessages stays 0, which sets no limit on the number of messages. */
static HANDLE OpenControlQueue(LPCWSTR name, DWORD cbMessage, BOOL read)
{
    MSGQUEUEOPTIONS o;
    ZeroMemory(&o, sizeof(o));
    o.dwSize = sizeof(o);
    o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    o.cbMaxMessage = cbMessage;
    o.bReadAccess = read;
    return CreateMsgQueue(name, &o);
}

static WINCOMPAT_CAMERA_OUTCOME NextOutcome(void)
{
    WINCOMPAT_CAMERA_OUTCOME o;
    DWORD n = 0, flags = 0;
    HANDLE q = OpenControlQueue(L"" WINCOMPAT_CAMERA_SCRIPT, sizeof(o), TRUE);
    /* The timeout of 0 means that an empty script does not hold up the capture. A message of
       another size counts as none. */
    BOOL got = q != NULL && ReadMsgQueue(q, &o, sizeof(o), &n, 0, &flags) && n == sizeof(o);
    if (q != NULL)
        CloseMsgQueue(q);
    if (!got) {
        o.dwOutcome = WINCOMPAT_CAMERA_PICTURE;
        o.hrFailure = E_FAIL;
    }
    return o;
}

/* Best effort: when the queue cannot be opened or takes no message at once, the report is dropped
   and the capture's result stays the same. */
static void Report(const SHCAMERACAPTURE *c, HRESULT hr, LPCWSTR file)
{
    WINCOMPAT_CAMERA_REQUEST r;
    HANDLE q;
    ZeroMemory(&r, sizeof(r));
    r.dwProcessId = GetCurrentProcessId();
    r.dwMode = (DWORD)c->Mode;
    r.dwStillQuality = (DWORD)c->StillQuality;
    r.hrResult = hr;
    /* Tells a NULL folder from an empty string, which look alike in szInitialDir. */
    r.fHasInitialDir = c->pszInitialDir != NULL;
    if (c->pszInitialDir != NULL)
        lstrcpynW(r.szInitialDir, c->pszInitialDir, MAX_PATH);
    if (file != NULL)
        lstrcpynW(r.szFile, file, MAX_PATH);
    q = OpenControlQueue(L"" WINCOMPAT_CAMERA_REQUESTS, sizeof(r), FALSE);
    if (q != NULL) {
        WriteMsgQueue(q, &r, sizeof(r), 0, 0);
        CloseMsgQueue(q);
    }
}

/* Sky, a sun whose place moves with the shot number, the ground; rows of
 * 24-bit BGR. */
static void RenderScene(BYTE *bgr, UINT width, UINT height, UINT stride, unsigned shot)
{
    UINT x, y;
    UINT horizon = height * 3 / 5;
    /* Shot 1 puts the sun at 57 percent of the width, x = 364 of 640, and shot 2 at 94 percent, x
       = 601. As 37 and 100 share no factor, the place repeats only after 100 shots. */
    UINT sunX = (shot * 37u + 20u) % 100u * width / 100u, sunY = height / 4;
    UINT sunR = (width < height ? width : height) / 10 + 2;
    for (y = 0; y < height; ++y) {
        BYTE *row = bgr + (SIZE_T)y * stride;
        for (x = 0; x < width; ++x) {
            /* Signed offsets, because an unsigned difference would wrap left of and above the
               sun's centre. */
            int dx = (int)x - (int)sunX, dy = (int)y - (int)sunY;
            BYTE r, g, b;
            if ((UINT)(dx * dx + dy * dy) <= sunR * sunR) { r = 255; g = 220; b = 60; }
            else if (y < horizon) { r = 110; g = (BYTE)(150 + 60 * y / (horizon ? horizon : 1)); b = 235; }
            else { r = 60; g = 140; b = 60; }
            row[x * 3] = b;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
}

/* Each step runs only while hr is a success, so the first failure skips the rest and reaches the
   cleanup, which releases whatever was obtained. */
static HRESULT WriteJpeg(LPCWSTR file, UINT width, UINT height, float quality, unsigned shot)
{
    IWICImagingFactory *factory = NULL;
    IWICStream *stream = NULL;
    IWICBitmapEncoder *encoder = NULL;
    IWICBitmapFrameEncode *frame = NULL;
    IPropertyBag2 *props = NULL;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    /* Rows are padded to a multiple of 4 bytes: a width of 50 needs 150 bytes and gets 152. */
    UINT stride = (width * 3 + 3) & ~3u;
    BYTE *pixels;
    /* Kept apart from hr: this fails when the thread already runs COM in another apartment model,
       and encoding can still go on. Only a success, S_FALSE included, is balanced by
       CoUninitialize. */
    HRESULT com = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    HRESULT hr;

    pixels = (BYTE *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)stride * height);
    if (pixels == NULL) {
        hr = E_OUTOFMEMORY;
        goto done;
    }
    RenderScene(pixels, width, height, stride, shot);
    hr = CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory,
                          (void **)&factory);
    if (SUCCEEDED(hr)) hr = IWICImagingFactory_CreateStream(factory, &stream);
    if (SUCCEEDED(hr)) hr = IWICStream_InitializeFromFilename(stream, file, GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = IWICImagingFactory_CreateEncoder(factory, &GUID_ContainerFormatJpeg, NULL, &encoder);
    if (SUCCEEDED(hr)) hr = IWICBitmapEncoder_Initialize(encoder, (IStream *)stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = IWICBitmapEncoder_CreateNewFrame(encoder, &frame, &props);
    /* The quality has to be in the property bag before the frame is initialized with it. The
       result of the write is ignored, so a refused option does not stop the picture. */
    if (SUCCEEDED(hr) && props != NULL) {
        PROPBAG2 option;
        VARIANT value;
        ZeroMemory(&option, sizeof(option));
        option.pstrName = (LPOLESTR)L"ImageQuality";
        VariantInit(&value);
        V_VT(&value) = VT_R4;
        V_R4(&value) = quality;
        IPropertyBag2_Write(props, 1, &option, &value);
    }
    if (SUCCEEDED(hr)) hr = IWICBitmapFrameEncode_Initialize(frame, props);
    if (SUCCEEDED(hr)) hr = IWICBitmapFrameEncode_SetSize(frame, width, height);
    if (SUCCEEDED(hr)) hr = IWICBitmapFrameEncode_SetPixelFormat(frame, &format);
    /* SetPixelFormat may replace the format with one the encoder prefers; the buffer holds BGR
       bytes, so any other format is refused. */
    if (SUCCEEDED(hr) && !IsEqualGUID(&format, &GUID_WICPixelFormat24bppBGR)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = IWICBitmapFrameEncode_WritePixels(frame, height, stride, stride * height, pixels);
    /* The frame is committed before the encoder, which then completes the file. */
    if (SUCCEEDED(hr)) hr = IWICBitmapFrameEncode_Commit(frame);
    if (SUCCEEDED(hr)) hr = IWICBitmapEncoder_Commit(encoder);
done:
    if (props) IPropertyBag2_Release(props);
    if (frame) IWICBitmapFrameEncode_Release(frame);
    if (encoder) IWICBitmapEncoder_Release(encoder);
    if (stream) IWICStream_Release(stream);
    if (factory) IWICImagingFactory_Release(factory);
    if (pixels) HeapFree(GetProcessHeap(), 0, pixels);
    if (SUCCEEDED(com)) CoUninitialize();
    /* Removes a partly written file. The stream is released first, since it holds the file open. */
    if (FAILED(hr)) DeleteFileW(file);
    return hr;
}

/* Counts pictures in this process, not files; it only moves the sun. InterlockedIncrement gives
   simultaneous captures different numbers. */
static LONG g_shots = 0;

/* Writes the picture; S_OK with its path in file. */
static HRESULT TakePicture(const SHCAMERACAPTURE *c, WCHAR *file)
{
    WCHAR folder[MAX_PATH];
    UINT width = 640, height = 480;
    float quality = 0.75f;
    size_t n;
    if (c->pszInitialDir != NULL) {
        lstrcpynW(folder, c->pszInitialDir, MAX_PATH);
    } else {
        lstrcpynW(folder, kDefaultFolder, MAX_PATH);
        if (!IsFolder(folder)) {
            CreateDirectoryW(kDefaultFolderParent, NULL);
            /* A failure is accepted if the folder exists after all, for example because another
               process has just made it. */
            if (!CreateDirectoryW(kDefaultFolder, NULL) && !IsFolder(folder))
                return HRESULT_FROM_WIN32(GetLastError());
        }
    }
    n = wcslen(folder);
    /* Drops one trailing separator so that the path does not get two; "\" becomes an empty string
       and gives "\name.jpg". */
    if (n > 0 && (folder[n - 1] == L'\\' || folder[n - 1] == L'/'))
        folder[--n] = 0;
    if (c->pszDefaultFileName != NULL) {
        if (n + 1 + wcslen(c->pszDefaultFileName) >= MAX_PATH)
            return E_INVALIDARG;
        _snwprintf(file, MAX_PATH, L"%s\\%s", folder, c->pszDefaultFileName);
    } else {
        unsigned i;
        file[0] = 0;
        /* Takes the lowest free number, so gaps are filled: with 0001 and 0003 present, the
           picture becomes IMG_0002.jpg. */
        for (i = 1; i <= 9999; ++i) {
            _snwprintf(file, MAX_PATH, L"%s\\IMG_%04u.jpg", folder, i);
            /* _snwprintf writes no terminator when the text fills the buffer. */
            file[MAX_PATH - 1] = 0;
            if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES)
                break;
        }
        if (i > 9999)
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    }
    file[MAX_PATH - 1] = 0;
    if (c->nResolutionWidth) width = c->nResolutionWidth < 2048 ? c->nResolutionWidth : 2048;
    if (c->nResolutionHeight) height = c->nResolutionHeight < 2048 ? c->nResolutionHeight : 2048;
    if ((DWORD)c->Mode == MODE_CONTACT) {
        /* A contact photo is square. */
        if (c->nResolutionWidth == 0 && c->nResolutionHeight == 0) width = height = 240;
        /* The smaller side wins, counting the default for a side not given: a width of 1000 alone
           meets the height of 480 and gives 480 x 480. */
        width = height = width < height ? width : height;
    }
    if (c->StillQuality == CAMERACAPTURE_STILLQUALITY_LOW) quality = 0.5f;
    if (c->StillQuality == CAMERACAPTURE_STILLQUALITY_HIGH) quality = 0.92f;
    return WriteJpeg(file, width, height, quality, (unsigned)InterlockedIncrement(&g_shots));
}

HRESULT WINAPI SHCameraCapture(PSHCAMERACAPTURE pshcc)
{
    WCHAR file[MAX_PATH];
    WINCOMPAT_CAMERA_OUTCOME next;
    BOOL disableOwner;
    HRESULT hr;

    if (pshcc == NULL || pshcc->cbSize != sizeof(SHCAMERACAPTURE))
        return E_INVALIDARG;
    hr = Validate(pshcc);
    if (hr != S_OK) {
        Report(pshcc, hr, NULL);
        return hr;
    }
    /* The capture runs like a modal dialog over its owner. */
    disableOwner = pshcc->hwndOwner != NULL && IsWindowEnabled(pshcc->hwndOwner);
    /* Only an owner that was enabled is disabled, so one already disabled by the caller is not
       enabled afterwards. */
    if (disableOwner)
        EnableWindow(pshcc->hwndOwner, FALSE);
    /* Read only after validation, so a refused request uses up no script entry. */
    next = NextOutcome();
    file[0] = 0;
    switch (next.dwOutcome) {
    case WINCOMPAT_CAMERA_CANCEL:
        hr = S_FALSE;
        break;
    case WINCOMPAT_CAMERA_FAIL:
        /* A scripted success code is turned into E_FAIL; passed on as S_OK it would claim a
           picture with an empty path. */
        hr = FAILED(next.hrFailure) ? next.hrFailure : E_FAIL;
        break;
    default:
        hr = TakePicture(pshcc, file);
        break;
    }
    /* Checked again because the owner may have been destroyed during the capture. */
    if (disableOwner && IsWindow(pshcc->hwndOwner))
        EnableWindow(pshcc->hwndOwner, TRUE);
    /* On a cancel or failure the caller's szFile keeps its contents. */
    if (hr == S_OK)
        lstrcpynW(pshcc->szFile, file, MAX_PATH);
    Report(pshcc, hr, hr == S_OK ? file : NULL);
    return hr;
}
