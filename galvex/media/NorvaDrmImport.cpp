// NorvaDrmImport.cpp - resolves NorvaDrmAPI.dll's ordinals once and forwards
// the module's calls to them.
#include "NorvaDrmImport.h"

#include <string.h>

typedef BOOL(WINAPI *PFN_NDRM_ISPROTECTED)(LPCWSTR pszPath);
typedef HANDLE(WINAPI *PFN_NDRM_CREATEFILE)(LPCWSTR pszPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                            LPSECURITY_ATTRIBUTES pSecurity, DWORD dwCreation,
                                            DWORD dwFlags, HANDLE hTemplate);
typedef BOOL(WINAPI *PFN_NDRM_READFILE)(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead);
typedef DWORD(WINAPI *PFN_NDRM_SETFILEPOINTER)(HANDLE hFile, LONG lDistance, DWORD dwMoveMethod);
typedef DWORD(WINAPI *PFN_NDRM_GETFILESIZE)(HANDLE hFile, LPDWORD pdwSizeHigh);
typedef BOOL(WINAPI *PFN_NDRM_CLOSEHANDLE)(HANDLE hFile);

// Desktop Windows names exports in ANSI only; Windows CE (and the emulated
// device) look them up with GetProcAddressW.  The result goes through the
// generic function type void (*)(void) on its way to the entry's own type.
typedef void (*PFN_NDRM_ANY)(void);
#if defined(_WIN32) && !defined(_WIN32_WCE)
#define NDRM_GETPROC(hLib, wOrdinal) ((PFN_NDRM_ANY)GetProcAddress((hLib), MAKEINTRESOURCEA(wOrdinal)))
#else
#define NDRM_GETPROC(hLib, wOrdinal) ((PFN_NDRM_ANY)GetProcAddressW((hLib), (LPCWSTR)MAKEINTRESOURCE(wOrdinal)))
#endif

struct NorvaDrmImports
{
    BOOL bResolved;             // resolution was tried (it is tried once)
    HMODULE hLib;               // null when the library is not usable
    PFN_NDRM_ISPROTECTED pfnIsProtected;
    PFN_NDRM_CREATEFILE pfnCreateFile;
    PFN_NDRM_READFILE pfnReadFile;
    PFN_NDRM_SETFILEPOINTER pfnSetFilePointer;
    PFN_NDRM_GETFILESIZE pfnGetFileSize;
    PFN_NDRM_CLOSEHANDLE pfnCloseHandle;
};

// Used from the gallery's user-interface thread only, like the rest of the
// module's state.
static NorvaDrmImports s_NorvaDrm;

// When the module is unloaded it gives its reference to the library back, as
// the loader does with the imports of a library it unloads.
class CNorvaDrmImportRelease
{
public:
    ~CNorvaDrmImportRelease()
    {
        if (s_NorvaDrm.hLib != NULL)
            FreeLibrary(s_NorvaDrm.hLib);
        memset(&s_NorvaDrm, 0, sizeof(s_NorvaDrm));
    }
};
static CNorvaDrmImportRelease s_NorvaDrmRelease;

static BOOL NorvaDrmResolve()
{
    if (s_NorvaDrm.bResolved)
        return s_NorvaDrm.hLib != NULL;
    s_NorvaDrm.bResolved = TRUE;

    HMODULE hLib = LoadLibraryW(TEXT("NorvaDrmAPI.dll"));
    if (hLib == NULL)
        return FALSE;

    PFN_NDRM_ISPROTECTED pfnIsProtected = (PFN_NDRM_ISPROTECTED)NDRM_GETPROC(hLib, NORVADRM_ORD_ISPROTECTED);
    PFN_NDRM_CREATEFILE pfnCreateFile = (PFN_NDRM_CREATEFILE)NDRM_GETPROC(hLib, NORVADRM_ORD_CREATEFILE);
    PFN_NDRM_READFILE pfnReadFile = (PFN_NDRM_READFILE)NDRM_GETPROC(hLib, NORVADRM_ORD_READFILE);
    PFN_NDRM_SETFILEPOINTER pfnSetFilePointer =
        (PFN_NDRM_SETFILEPOINTER)NDRM_GETPROC(hLib, NORVADRM_ORD_SETFILEPOINTER);
    PFN_NDRM_GETFILESIZE pfnGetFileSize = (PFN_NDRM_GETFILESIZE)NDRM_GETPROC(hLib, NORVADRM_ORD_GETFILESIZE);
    PFN_NDRM_CLOSEHANDLE pfnCloseHandle = (PFN_NDRM_CLOSEHANDLE)NDRM_GETPROC(hLib, NORVADRM_ORD_CLOSEHANDLE);

    // A library without all six entries is not used at all: a query that
    // says "protected" for a file that cannot then be read would help nobody.
    if (pfnIsProtected == NULL || pfnCreateFile == NULL || pfnReadFile == NULL ||
        pfnSetFilePointer == NULL || pfnGetFileSize == NULL || pfnCloseHandle == NULL)
    {
        FreeLibrary(hLib);
        return FALSE;
    }

    s_NorvaDrm.pfnIsProtected = pfnIsProtected;
    s_NorvaDrm.pfnCreateFile = pfnCreateFile;
    s_NorvaDrm.pfnReadFile = pfnReadFile;
    s_NorvaDrm.pfnSetFilePointer = pfnSetFilePointer;
    s_NorvaDrm.pfnGetFileSize = pfnGetFileSize;
    s_NorvaDrm.pfnCloseHandle = pfnCloseHandle;
    s_NorvaDrm.hLib = hLib;
    return TRUE;
}

BOOL NorvaDrmIsProtectedFile(LPCWSTR pszPath)
{
    if (!NorvaDrmResolve())
        return FALSE;
    return s_NorvaDrm.pfnIsProtected(pszPath);
}

HANDLE NorvaDrmCreateFile(LPCWSTR pszPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES pSecurity, DWORD dwCreation, DWORD dwFlags,
                          HANDLE hTemplate)
{
    if (!NorvaDrmResolve())
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return s_NorvaDrm.pfnCreateFile(pszPath, dwDesiredAccess, dwShareMode, pSecurity, dwCreation, dwFlags,
                                    hTemplate);
}

BOOL NorvaDrmReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead)
{
    if (!NorvaDrmResolve())
    {
        if (pdwRead != NULL)
            *pdwRead = 0;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return s_NorvaDrm.pfnReadFile(hFile, pBuffer, dwToRead, pdwRead);
}

DWORD NorvaDrmSetFilePointer(HANDLE hFile, LONG lDistance, DWORD dwMoveMethod)
{
    if (!NorvaDrmResolve())
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return INVALID_SET_FILE_POINTER;
    }
    return s_NorvaDrm.pfnSetFilePointer(hFile, lDistance, dwMoveMethod);
}

DWORD NorvaDrmGetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh)
{
    if (!NorvaDrmResolve())
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return INVALID_FILE_SIZE;
    }
    return s_NorvaDrm.pfnGetFileSize(hFile, pdwSizeHigh);
}

BOOL NorvaDrmCloseHandle(HANDLE hFile)
{
    if (!NorvaDrmResolve())
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return s_NorvaDrm.pfnCloseHandle(hFile);
}
