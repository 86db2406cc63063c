/*
 * msgqueue.h - point-to-point message queues of the emulated device.
 *
 * A queue carries whole messages of up to cbMaxMessage bytes from its writers
 * to its readers.  Each handle either reads or writes (bReadAccess).  Named
 * queues are shared by every process of the device: opening an existing name
 * gives a new handle on the same queue and the last error ERROR_ALREADY_EXISTS.
 * A queue lives as long as any handle on it is open; CloseMsgQueue and
 * CloseHandle both close a handle.
 */
#ifndef _CESIM_MSGQUEUE_H_
#define _CESIM_MSGQUEUE_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002

#define MSGQUEUE_MSGALERT 0x00000001

typedef struct MSGQUEUEOPTIONS_OS {
  DWORD dwSize;        /* sizeof(MSGQUEUEOPTIONS), 20 */
  DWORD dwFlags;       /* MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN */
  DWORD dwMaxMessages; /* 0: no limit */
  DWORD cbMaxMessage;  /* largest message in bytes, not 0 */
  BOOL bReadAccess;    /* TRUE: a reader handle, FALSE: a writer handle */
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxMessages;
  DWORD cbMaxMessage;
  DWORD dwCurrentMessages;
  DWORD dwMaxQueueMessages;
  WORD wNumReaders;
  WORD wNumWriters;
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                         DWORD dwTimeout, DWORD *pdwFlags);
BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo);
BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ);

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_MSGQUEUE_H_ */
