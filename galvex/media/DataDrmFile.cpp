// DataDrmFile.cpp - the buffered protected-content stream.
#include "DataDrmFile.h"
#include "NorvaDrmImport.h"

#include <stdlib.h>
#include <string.h>

// Attribute bits passed on to the open call: read-only, hidden, system,
// archive and normal.
#define DRMFILE_OPEN_ATTRIBUTE_MASK 0xA7

// Sets the file position to dwPos and reads up to dwWanted bytes into pDest,
// through the library for a protected file.  Returns the number of bytes read,
// never more than asked for.
static DWORD DrmFileReadAt(DrmFileState *pState, void *pDest, DWORD dwWanted)
{
    DWORD dwRead = 0;

    if (pState->bProtected)
    {
        NorvaDrmSetFilePointer(pState->hFile, (LONG)pState->dwPos, FILE_BEGIN);
        NorvaDrmReadFile(pState->hFile, pDest, dwWanted, &dwRead);
    }
    else
    {
        // The high part makes positions from 2 GB on come out right.
        LONG lHigh = 0;
        SetFilePointer(pState->hFile, (LONG)pState->dwPos, &lHigh, FILE_BEGIN);
        ReadFile(pState->hFile, pDest, dwWanted, &dwRead, NULL);
    }

    // A count above the request would let the window claim bytes that were
    // never delivered.
    if (dwRead > dwWanted)
        dwRead = dwWanted;
    return dwRead;
}

DrmFileState *DrmFileOpen(LPCWSTR pszPath, LPCWSTR pszMode)
{
    (void)pszMode;

    DWORD dwAttributes = GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return NULL;

    DrmFileState *pState = (DrmFileState *)malloc(sizeof(DrmFileState));
    if (pState == NULL)
        return NULL;
    memset(pState, 0, sizeof(DrmFileState));

    DWORD dwFlags = dwAttributes & DRMFILE_OPEN_ATTRIBUTE_MASK;
    if (NorvaDrmIsProtectedFile(pszPath))
    {
        pState->bProtected = TRUE;
        pState->hFile = NorvaDrmCreateFile(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                           dwFlags, NULL);
    }
    else
    {
        pState->hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, dwFlags, NULL);
    }

    if (pState->hFile == INVALID_HANDLE_VALUE)
    {
        free(pState);
        return NULL;
    }

    if (pState->bProtected)
        pState->dwFileSize = NorvaDrmGetFileSize(pState->hFile, NULL);
    else
        pState->dwFileSize = GetFileSize(pState->hFile, NULL);
    return pState;
}

int DrmFileSeek(DrmFileState *pState, LONG lOffset, int nOrigin)
{
    if (pState == NULL)
        return 0;

    // Worked out in 64 bits so that neither a large offset nor a size of
    // 2 GB or more can wrap around.
    LONGLONG llSize = (LONGLONG)pState->dwFileSize;
    LONGLONG llPos;

    switch (nOrigin)
    {
    case DRMFILE_SEEK_SET:
        llPos = (LONGLONG)lOffset;
        break;
    case DRMFILE_SEEK_CUR:
        llPos = (LONGLONG)pState->dwPos + (LONGLONG)lOffset;
        break;
    case DRMFILE_SEEK_END:
        llPos = (lOffset > 0) ? llSize : llSize + (LONGLONG)lOffset;
        break;
    default:
        return 0;
    }

    if (llPos < 0)
        llPos = 0;
    else if (llPos > llSize)
        llPos = llSize;
    pState->dwPos = (DWORD)llPos;
    return 0;
}

DWORD DrmFileRead(void *pDest, DWORD dwSize, DWORD dwCount, DrmFileState *pState)
{
    if (dwSize == 0 || dwCount == 0 || pState == NULL)
        return 0;

    // size x count and position + count are kept from wrapping in 32 bits:
    // the request is cut to what is left of the file first.
    DWORD dwLeft = (pState->dwPos < pState->dwFileSize) ? pState->dwFileSize - pState->dwPos : 0;
    ULONGLONG qwWanted = (ULONGLONG)dwSize * (ULONGLONG)dwCount;
    DWORD dwBytes = (qwWanted > (ULONGLONG)dwLeft) ? dwLeft : (DWORD)qwWanted;
    if (dwBytes == 0)
        return 0;

    // Large read: straight to the destination, the window stays as it is.
    if (dwBytes > DRMFILE_BUFFER_SIZE)
    {
        DWORD dwRead = DrmFileReadAt(pState, pDest, dwBytes);
        pState->dwPos += dwRead;
        return dwRead;
    }

    // Hit: the whole request lies inside the window and ends before its end.
    if (pState->dwPos >= pState->dwBufStart && pState->dwPos + dwBytes < pState->dwBufEnd)
    {
        memcpy(pDest, pState->byBuffer + (pState->dwPos - pState->dwBufStart), dwBytes);
        pState->dwPos += dwBytes;
        return dwBytes;
    }

    // Miss: refill the window from the position.
    DWORD dwFill = (dwLeft < DRMFILE_BUFFER_SIZE) ? dwLeft : DRMFILE_BUFFER_SIZE;
    DWORD dwRead = DrmFileReadAt(pState, pState->byBuffer, dwFill);
    if (dwRead == 0)
        return 0;

    pState->dwBufStart = pState->dwPos;
    pState->dwBufEnd = pState->dwPos + dwRead;
    DWORD dwCopy = (dwBytes < dwRead) ? dwBytes : dwRead;
    memcpy(pDest, pState->byBuffer, dwCopy);
    pState->dwPos += dwCopy;
    return dwCopy;
}

int DrmFileClose(DrmFileState *pState)
{
    if (pState != NULL)
    {
        if (pState->bProtected)
            NorvaDrmCloseHandle(pState->hFile);
        else
            CloseHandle(pState->hFile);
        free(pState);
    }
    return 0;
}

DWORD DrmFileTell(DrmFileState *pState)
{
    if (pState == NULL)
        return 0;
    return pState->dwPos;
}

// ---------------------------------------------------------------------------

CDataDrmFile::CDataDrmFile()
    : m_pState(NULL),
      m_dwSize(0),
      m_pfnOpen(DrmFileOpen),
      m_pfnSeek(DrmFileSeek),
      m_pfnRead(DrmFileRead),
      m_pfnClose(DrmFileClose),
      m_pfnTell(DrmFileTell)
{
}

CDataDrmFile::~CDataDrmFile()
{
    if (m_pState != NULL)
    {
        m_pfnClose(m_pState);
        m_pState = NULL;
    }
}

BOOL CDataDrmFile::Open(LPCWSTR pszPath)
{
    if (pszPath == NULL || pszPath[0] == 0)
        return FALSE;

    m_pState = m_pfnOpen(pszPath, TEXT("rb"));
    if (m_pState == NULL)
        return FALSE;

    m_pfnSeek(m_pState, 0, DRMFILE_SEEK_END);
    m_dwSize = m_pfnTell(m_pState);
    m_pfnSeek(m_pState, 0, DRMFILE_SEEK_SET);
    return TRUE;
}

DWORD CDataDrmFile::Read(void *pDest, DWORD dwCount)
{
    return m_pfnRead(pDest, 1, dwCount, m_pState);
}

DWORD CDataDrmFile::Tell()
{
    return m_pfnTell(m_pState);
}

int CDataDrmFile::Seek(LONG lOffset, int nOrigin)
{
    if (nOrigin != DRMFILE_SEEK_SET && nOrigin != DRMFILE_SEEK_CUR && nOrigin != DRMFILE_SEEK_END)
        return 1;
    return m_pfnSeek(m_pState, lOffset, nOrigin);
}
