/* Point-to-point message queues (Windows CE) on desktop Windows.
 *
 * A queue is a file mapping that holds its state and its messages, a mutex
 * that guards it and an event that tells waiters that something changed.
 * Named queues use named objects ("Local\GalvexMsgQueue.NAME", ...), so every
 * process of the session that creates the same name shares the queue, and the
 * queue lives while any process holds a handle on it; an unnamed queue uses
 * unnamed objects.  Each handle reads or writes (bReadAccess).
 *
 * Behaviour, as on the device:
 *   - CreateMsgQueue: dwSize must be sizeof(MSGQUEUEOPTIONS); a name that
 *     exists gives a new handle on that queue with ERROR_ALREADY_EXISTS, and
 *     then only dwSize and bReadAccess count; otherwise unknown flags or a
 *     cbMaxMessage of 0 give ERROR_INVALID_PARAMETER.  dwMaxMessages 0 means
 *     no fixed limit (MSGQUEUE_NOPRECOMMIT).
 *   - WriteMsgQueue: a message above cbMaxMessage gives
 *     ERROR_INSUFFICIENT_BUFFER; no reader and no MSGQUEUE_ALLOW_BROKEN gives
 *     ERROR_PIPE_NOT_CONNECTED; a full queue waits up to the time-out, then
 *     ERROR_TIMEOUT.  MSGQUEUE_MSGALERT uses the one alert slot, read first;
 *     a further alert goes in as an ordinary message.
 *   - ReadMsgQueue: an empty queue waits up to the time-out, then
 *     ERROR_TIMEOUT; no writer and no ALLOW_BROKEN gives
 *     ERROR_PIPE_NOT_CONNECTED; a buffer shorter than the message gives FALSE
 *     with ERROR_INSUFFICIENT_BUFFER, the first cbBufferSize bytes delivered
 *     and the message taken off the queue.
 *   - A handle used for the other direction: ERROR_ACCESS_DENIED; a handle
 *     that is not a queue of this process: ERROR_INVALID_HANDLE.
 * Limits of the desktop form: a queue without a fixed limit holds as many
 * messages as fit in 4 MiB (at least 16); beyond that a write fails with
 * ERROR_OUTOFMEMORY, as the device's does when it cannot allocate.  The reader
 * and writer counts live in the queue, so a process that ends without closing
 * its handles still counts as a peer.  Queue handles cannot be waited on. */
#define GALVEX_WINCOMPAT_IMPLEMENTATION
#include <msgqueue.h>

#define QUEUE_MAGIC 0x5147534Du /* "MSGQ" */
#define HANDLE_MAGIC 0x48475351u
#define UNLIMITED_BYTES (4u << 20)
#define UNLIMITED_MIN 16u
#define SLICE_MS 20u

typedef struct QueueState {
    DWORD magic;
    DWORD flags;
    DWORD maxMessages;  /* 0: no fixed limit */
    DWORD cbMaxMessage;
    DWORD capacity;     /* slots in the ring */
    LONG readers;
    LONG writers;
    DWORD head;
    DWORD count;
    DWORD maxSeen;
    DWORD alertUsed;
    DWORD alertSize;
    /* then the alert slot (cbMaxMessage bytes), then capacity slots of
       (DWORD size, cbMaxMessage bytes) */
} QueueState;

typedef struct QueueHandle {
    DWORD magic;
    struct QueueHandle *next;
    HANDLE mapping;
    HANDLE lock;
    HANDLE changed;
    QueueState *state;
    BOOL reader;
} QueueHandle;

static CRITICAL_SECTION g_handlesLock;
static LONG g_handlesInit = 0;
static QueueHandle *g_handles = NULL;

static void InitHandles(void)
{
    if (InterlockedCompareExchange(&g_handlesInit, 1, 0) == 0) {
        InitializeCriticalSection(&g_handlesLock);
        InterlockedExchange(&g_handlesInit, 2);
    }
    while (g_handlesInit != 2)
        Sleep(0);
}

static BOOL Fail(DWORD err)
{
    SetLastError(err);
    return FALSE;
}

static DWORD SlotBytes(const QueueState *q) { return sizeof(DWORD) + q->cbMaxMessage; }
static BYTE *AlertData(QueueState *q) { return (BYTE *)(q + 1); }
static BYTE *Slot(QueueState *q, DWORD i) { return AlertData(q) + q->cbMaxMessage + (SIZE_T)i * SlotBytes(q); }
static BOOL Full(const QueueState *q) { return q->count >= q->capacity; }
static BOOL Broken(const QueueState *q) { return (q->flags & MSGQUEUE_ALLOW_BROKEN) == 0; }

/* "Local\<prefix>.<name>" with '\' and '%' escaped; FALSE when too long. */
static BOOL ObjectName(LPCWSTR prefix, LPCWSTR name, WCHAR *out, size_t size)
{
    size_t n = 0;
    LPCWSTR p;
    for (p = L"Local\\"; *p; ++p) out[n++] = *p;
    for (p = prefix; *p; ++p) out[n++] = *p;
    out[n++] = L'.';
    for (p = name; *p; ++p) {
        if (n + 4 >= size)
            return FALSE;
        if (*p == L'\\' || *p == L'%') {
            static const WCHAR hex[] = L"0123456789ABCDEF";
            out[n++] = L'%';
            out[n++] = hex[(*p >> 4) & 15];
            out[n++] = hex[*p & 15];
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
    return TRUE;
}

static void Lock(QueueHandle *h) { WaitForSingleObject(h->lock, INFINITE); }
static void Unlock(QueueHandle *h) { ReleaseMutex(h->lock); }
static void Changed(QueueHandle *h) { SetEvent(h->changed); }

static void FreeHandle(QueueHandle *h)
{
    if (h->state) UnmapViewOfFile(h->state);
    if (h->mapping) CloseHandle(h->mapping);
    if (h->lock) CloseHandle(h->lock);
    if (h->changed) CloseHandle(h->changed);
    h->magic = 0;
    HeapFree(GetProcessHeap(), 0, h);
}

/* The handle's queue object when hMsgQ is a live queue handle of this process. */
static QueueHandle *Lookup(HANDLE hMsgQ)
{
    QueueHandle *h;
    InitHandles();
    EnterCriticalSection(&g_handlesLock);
    for (h = g_handles; h != NULL; h = h->next)
        if ((HANDLE)h == hMsgQ && h->magic == HANDLE_MAGIC)
            break;
    LeaveCriticalSection(&g_handlesLock);
    return h;
}

/* Waits until the condition holds (checked with the lock held, which it keeps
 * on TRUE) or the time-out passes (FALSE, lock released). */
typedef BOOL (*Condition)(QueueState *q, void *context);

static BOOL WaitFor(QueueHandle *h, DWORD timeout, Condition ready, void *context)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD waited, slice;
        Lock(h);
        if (ready(h->state, context))
            return TRUE;
        Unlock(h);
        waited = GetTickCount() - start;
        if (timeout != INFINITE && waited >= timeout)
            return FALSE;
        slice = timeout == INFINITE ? SLICE_MS : timeout - waited;
        if (slice > SLICE_MS)
            slice = SLICE_MS;
        if (WaitForSingleObject(h->changed, slice) == WAIT_OBJECT_0)
            ResetEvent(h->changed);
    }
}

HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions)
{
    WCHAR mapName[300], lockName[300], eventName[300];
    BOOL named = lpszName != NULL && lpszName[0] != 0;
    BOOL existed = FALSE;
    HANDLE names = NULL;
    QueueHandle *h;
    DWORD capacity = 0, bytes = 0;

    if (lpOptions == NULL || lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (named && (!ObjectName(L"GalvexMsgQueue", lpszName, mapName, 300) ||
                  !ObjectName(L"GalvexMsgQueueLock", lpszName, lockName, 300) ||
                  !ObjectName(L"GalvexMsgQueueChanged", lpszName, eventName, 300))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    h = (QueueHandle *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(QueueHandle));
    if (h == NULL) {
        SetLastError(ERROR_OUTOFMEMORY);
        return NULL;
    }
    h->reader = lpOptions->bReadAccess != FALSE;

    /* One creator at a time for every name, so that a queue is set up before
       another process opens it. */
    if (named) {
        names = CreateMutexW(NULL, FALSE, L"Local\\GalvexMsgQueueNames");
        if (names == NULL) {
            FreeHandle(h);
            return NULL;
        }
        WaitForSingleObject(names, INFINITE);
        h->mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mapName);
        existed = h->mapping != NULL;
    }
    if (!existed) {
        if ((lpOptions->dwFlags & ~(DWORD)(MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN)) != 0 ||
            lpOptions->cbMaxMessage == 0 || lpOptions->cbMaxMessage > UNLIMITED_BYTES) {
            SetLastError(ERROR_INVALID_PARAMETER);
            goto failed;
        }
        if (lpOptions->dwMaxMessages != 0) {
            capacity = lpOptions->dwMaxMessages;
        } else {
            capacity = UNLIMITED_BYTES / (sizeof(DWORD) + lpOptions->cbMaxMessage);
            if (capacity < UNLIMITED_MIN)
                capacity = UNLIMITED_MIN;
        }
        if ((unsigned long long)capacity * (sizeof(DWORD) + lpOptions->cbMaxMessage) > 0x40000000ull) {
            SetLastError(ERROR_OUTOFMEMORY);
            goto failed;
        }
        bytes = (DWORD)(sizeof(QueueState) + lpOptions->cbMaxMessage +
                        (unsigned long long)capacity * (sizeof(DWORD) + lpOptions->cbMaxMessage));
        h->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, bytes,
                                        named ? mapName : NULL);
        if (h->mapping == NULL)
            goto failed;
    }
    h->state = (QueueState *)MapViewOfFile(h->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    h->lock = CreateMutexW(NULL, FALSE, named ? lockName : NULL);
    h->changed = CreateEventW(NULL, TRUE, FALSE, named ? eventName : NULL);
    if (h->state == NULL || h->lock == NULL || h->changed == NULL)
        goto failed;
    if (!existed) {
        QueueState *q = h->state;
        q->flags = lpOptions->dwFlags | (lpOptions->dwMaxMessages == 0 ? MSGQUEUE_NOPRECOMMIT : 0);
        q->maxMessages = lpOptions->dwMaxMessages;
        q->cbMaxMessage = lpOptions->cbMaxMessage;
        q->capacity = capacity;
        q->magic = QUEUE_MAGIC;
    } else if (h->state->magic != QUEUE_MAGIC) {
        SetLastError(ERROR_INVALID_HANDLE);
        goto failed;
    }
    Lock(h);
    if (h->reader) h->state->readers++;
    else h->state->writers++;
    Unlock(h);
    Changed(h);
    if (names) {
        ReleaseMutex(names);
        CloseHandle(names);
    }
    h->magic = HANDLE_MAGIC;
    InitHandles();
    EnterCriticalSection(&g_handlesLock);
    h->next = g_handles;
    g_handles = h;
    LeaveCriticalSection(&g_handlesLock);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return (HANDLE)h;

failed: {
        DWORD err = GetLastError();
        if (names) {
            ReleaseMutex(names);
            CloseHandle(names);
        }
        FreeHandle(h);
        SetLastError(err != ERROR_SUCCESS ? err : ERROR_INVALID_PARAMETER);
        return NULL;
    }
}

typedef struct WriteWait {
    BOOL alert;
    BOOL connected;
} WriteWait;

static BOOL CanWrite(QueueState *q, void *context)
{
    WriteWait *w = (WriteWait *)context;
    w->connected = !(q->readers == 0 && Broken(q));
    return !w->connected || (w->alert && !q->alertUsed) || !Full(q);
}

BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags)
{
    QueueHandle *h = Lookup(hMsgQ);
    QueueState *q;
    WriteWait w;
    DWORD count;
    if (h == NULL)
        return Fail(ERROR_INVALID_HANDLE);
    if (lpBuffer == NULL || cbDataSize == 0 || (dwFlags & ~(DWORD)MSGQUEUE_MSGALERT) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (h->reader)
        return Fail(ERROR_ACCESS_DENIED);
    q = h->state;
    if (cbDataSize > q->cbMaxMessage)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    w.alert = (dwFlags & MSGQUEUE_MSGALERT) != 0;
    w.connected = TRUE;
    /* A queue without a fixed limit that is full has run out of room. */
    if (q->maxMessages == 0) {
        Lock(h);
        if (CanWrite(q, &w)) {
            /* lock kept */
        } else {
            Unlock(h);
            return Fail(ERROR_OUTOFMEMORY);
        }
    } else if (!WaitFor(h, dwTimeout, CanWrite, &w)) {
        return Fail(ERROR_TIMEOUT);
    }
    if (!w.connected) {
        Unlock(h);
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    }
    if (w.alert && !q->alertUsed) {
        CopyMemory(AlertData(q), lpBuffer, cbDataSize);
        q->alertSize = cbDataSize;
        q->alertUsed = 1;
    } else {
        BYTE *slot = Slot(q, (q->head + q->count) % q->capacity);
        *(DWORD *)slot = cbDataSize;
        CopyMemory(slot + sizeof(DWORD), lpBuffer, cbDataSize);
        q->count++;
    }
    count = q->count;
    if (count > q->maxSeen)
        q->maxSeen = count;
    Unlock(h);
    Changed(h);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

static BOOL CanRead(QueueState *q, void *context)
{
    BOOL *connected = (BOOL *)context;
    if (q->alertUsed || q->count > 0)
        return TRUE;
    *connected = !(q->writers == 0 && Broken(q));
    return !*connected;
}

BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                         DWORD dwTimeout, DWORD *pdwFlags)
{
    QueueHandle *h;
    QueueState *q;
    BOOL connected = TRUE;
    DWORD size, n, flags = 0;
    if (lpNumberOfBytesRead != NULL)
        *lpNumberOfBytesRead = 0;
    if (pdwFlags != NULL)
        *pdwFlags = 0;
    h = Lookup(hMsgQ);
    if (h == NULL)
        return Fail(ERROR_INVALID_HANDLE);
    if (lpBuffer == NULL || cbBufferSize == 0 || lpNumberOfBytesRead == NULL)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!h->reader)
        return Fail(ERROR_ACCESS_DENIED);
    q = h->state;
    if (!WaitFor(h, dwTimeout, CanRead, &connected))
        return Fail(ERROR_TIMEOUT);
    if (!q->alertUsed && q->count == 0) {
        Unlock(h);
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    }
    if (q->alertUsed) {
        size = q->alertSize;
        n = size < cbBufferSize ? size : cbBufferSize;
        CopyMemory(lpBuffer, AlertData(q), n);
        q->alertUsed = 0;
        flags = MSGQUEUE_MSGALERT;
    } else {
        BYTE *slot = Slot(q, q->head);
        size = *(DWORD *)slot;
        n = size < cbBufferSize ? size : cbBufferSize;
        CopyMemory(lpBuffer, slot + sizeof(DWORD), n);
        q->head = (q->head + 1) % q->capacity;
        q->count--;
    }
    Unlock(h);
    Changed(h);
    *lpNumberOfBytesRead = n;
    if (pdwFlags != NULL)
        *pdwFlags = flags;
    if (size > cbBufferSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo)
{
    QueueHandle *h = Lookup(hMsgQ);
    QueueState *q;
    if (h == NULL)
        return Fail(ERROR_INVALID_HANDLE);
    if (lpInfo == NULL || lpInfo->dwSize != sizeof(MSGQUEUEINFO))
        return Fail(ERROR_INVALID_PARAMETER);
    q = h->state;
    Lock(h);
    lpInfo->dwFlags = q->flags;
    lpInfo->dwMaxMessages = q->maxMessages;
    lpInfo->cbMaxMessage = q->cbMaxMessage;
    lpInfo->dwCurrentMessages = q->count + (q->alertUsed ? 1 : 0);
    lpInfo->dwMaxQueueMessages = q->maxSeen;
    lpInfo->wNumReaders = (WORD)q->readers;
    lpInfo->wNumWriters = (WORD)q->writers;
    Unlock(h);
    return TRUE;
}

BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ)
{
    QueueHandle *h, **link;
    InitHandles();
    EnterCriticalSection(&g_handlesLock);
    for (link = &g_handles; *link != NULL; link = &(*link)->next)
        if ((HANDLE)*link == hMsgQ)
            break;
    h = *link;
    if (h != NULL)
        *link = h->next;
    LeaveCriticalSection(&g_handlesLock);
    if (h == NULL)
        return Fail(ERROR_INVALID_HANDLE);
    Lock(h);
    if (h->reader) h->state->readers--;
    else h->state->writers--;
    Unlock(h);
    /* Waiters on the other side learn that the queue lost a peer. */
    Changed(h);
    FreeHandle(h);
    return TRUE;
}
