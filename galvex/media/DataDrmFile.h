// DataDrmFile.h - buffered read-only file stream with protected-content support.
//
// CDataDrmFile reads one file through a small read-ahead window.  Whether the
// file is an ordinary file or a protected (DRM) media file is decided once, at
// open: a protected file is opened, read, positioned, sized and closed through
// the device's content-protection library NorvaDrmAPI.dll, which hands back the
// plain content; an ordinary file through the system's file calls.
//
// The stream has two layers: five plain functions shaped like the C runtime's
// stream calls (open, seek, read, close, tell) working on a DrmFileState heap
// block, and the CDataDrmFile class that keeps a table of these functions.
#ifndef GALVEX_MEDIA_DATADRMFILE_H
#define GALVEX_MEDIA_DATADRMFILE_H

#include "../stdafx.h"

#define DRMFILE_BUFFER_SIZE 8192

// Seek origins: the C runtime's values.
#define DRMFILE_SEEK_SET 0
#define DRMFILE_SEEK_CUR 1
#define DRMFILE_SEEK_END 2

// One open stream.  Taken with malloc, zero-filled, given back with free.
struct DrmFileState
{
    BOOL bProtected;        // opened through the content-protection library
    HANDLE hFile;           // library handle when bProtected, system file handle otherwise
    DWORD dwFileSize;       // size of the (plain) content, taken once at open
    DWORD dwPos;            // read position, 0 to dwFileSize
    DWORD dwBufStart;       // file offset of byBuffer[0]
    DWORD dwBufEnd;         // file offset just behind the last buffered byte
    BYTE byBuffer[DRMFILE_BUFFER_SIZE];
};

typedef DrmFileState *(*PFN_DRMFILEOPEN)(LPCWSTR pszPath, LPCWSTR pszMode);
typedef int (*PFN_DRMFILESEEK)(DrmFileState *pState, LONG lOffset, int nOrigin);
typedef DWORD (*PFN_DRMFILEREAD)(void *pDest, DWORD dwSize, DWORD dwCount, DrmFileState *pState);
typedef int (*PFN_DRMFILECLOSE)(DrmFileState *pState);
typedef DWORD (*PFN_DRMFILETELL)(DrmFileState *pState);

// The mode text is not examined: the file is always opened for reading.
DrmFileState *DrmFileOpen(LPCWSTR pszPath, LPCWSTR pszMode);
// Moves the position only (no file-system call); clamps to 0..size; returns 0.
int DrmFileSeek(DrmFileState *pState, LONG lOffset, int nOrigin);
// Returns the number of bytes copied to pDest (not elements).
DWORD DrmFileRead(void *pDest, DWORD dwSize, DWORD dwCount, DrmFileState *pState);
// Closes the file and frees the block; a null state is allowed.  Returns 0.
int DrmFileClose(DrmFileState *pState);
DWORD DrmFileTell(DrmFileState *pState);

class CDataDrmFile
{
public:
    CDataDrmFile();
    virtual ~CDataDrmFile();

    virtual DWORD Read(void *pDest, DWORD dwCount);
    virtual DWORD Tell();
    // 0 after a seek with origin 0, 1 or 2; any other origin leaves the
    // position unchanged and returns nonzero.
    virtual int Seek(LONG lOffset, int nOrigin);

    // Nonzero when the file is open.
    BOOL Open(LPCWSTR pszPath);

    DWORD GetSize() const { return m_dwSize; }

private:
    CDataDrmFile(const CDataDrmFile &);
    CDataDrmFile &operator=(const CDataDrmFile &);

    DrmFileState *m_pState;
    DWORD m_dwSize;
    PFN_DRMFILEOPEN m_pfnOpen;
    PFN_DRMFILESEEK m_pfnSeek;
    PFN_DRMFILEREAD m_pfnRead;
    PFN_DRMFILECLOSE m_pfnClose;
    PFN_DRMFILETELL m_pfnTell;
};

#endif // GALVEX_MEDIA_DATADRMFILE_H
