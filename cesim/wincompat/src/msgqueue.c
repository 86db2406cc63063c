/* Point-to-point message queues do not exist on desktop Windows; every call
 * fails with ERROR_NOT_SUPPORTED so that callers take their failure paths. */
#include <msgqueue.h>

HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions)
{
    (void)lpszName;
    (void)lpOptions;
    SetLastError(ERROR_NOT_SUPPORTED);
    return NULL;
}

BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags)
{
    (void)hMsgQ; (void)lpBuffer; (void)cbDataSize; (void)dwTimeout; (void)dwFlags;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                         DWORD dwTimeout, DWORD *pdwFlags)
{
    (void)hMsgQ; (void)lpBuffer; (void)cbBufferSize; (void)dwTimeout; (void)pdwFlags;
    if (lpNumberOfBytesRead != NULL)
        *lpNumberOfBytesRead = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ)
{
    (void)hMsgQ;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
