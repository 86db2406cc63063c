// DebLogger.cpp - the logger object, its zones and the line formats.
#include "../stdafx.h"
#include "DebLogger.h"
#include "../module/Text.h"

// Holds the process's single logger, which filters nothing here but formats diagnostic lines and
// sends them to the debug output, the log file or both. Loading the module builds the logger
// through GetInstance, and a failed initialisation leaves g_pDebLogger null, which the public
// calls test first. For a line, SetContext enters the critical section and stores the context,
// PrintV builds the message, and WriteLine prints it, clears the context and leaves the section.
// The zone table supplies the zone name and thread id option for that line.
#define MS_PER_DAY 86400000UL

// Set at load time, before DllMain sees the process attach.
DebLogger *g_pDebLogger = DebLogger::GetInstance();

// The program title, computed while empty.
static WCHAR s_szExeTitle[MAX_PATH];

// Indexed by the DEBLOG_SEV_ numbers, so the order must match them: 3, an error, gives "E".
static const WCHAR *const s_aszSeverity[] = {
    TEXT("R"), TEXT("I"), TEXT("W"), TEXT("E"), TEXT("F")
};

// Text for a name argument that was not given.
static LPCWSTR NameOrNull(LPCWSTR psz)
{
    return psz != NULL ? psz : TEXT("(null)");
}

// These values stand where the registry has none. An empty zone name marks a free slot, which
// RegisterZone relies on. The critical section must be ready before GetInstance calls Initialize,
// which enters it.
DebLogger::DebLogger()
    : m_hLogFile(INVALID_HANDLE_VALUE),
      m_bInitialized(FALSE),
      m_dwClockOffset(0),
      m_nZoneId(0),
      m_nSeverity(0),
      m_dwErrorCode(0),
      m_pszFileName(NULL),
      m_nLine(0)
{
    m_settings.FileMode = 0;
    m_settings.Severity = 3;
    m_settings.OutputType = DEBLOG_OUTPUT_PORT;
    m_settings.TimeFormat = 0;
    InitializeCriticalSection(&m_cs);
    for (int i = 0; i < MAX_ZONE_ID; i++) {
        m_zones[i].OutputEnable = 1;
        m_zones[i].Severity = 0;
        m_zones[i].szZoneName[0] = 0;
        m_zones[i].szShortName[0] = 0;
    }
}

// Runs at module unload, after DllMain has seen the process detach.
DebLogger::~DebLogger()
{
    // Clearing the global makes later public calls return FALSE instead of using a destroyed
    // object.
    if (g_pDebLogger == this)
        g_pDebLogger = NULL;
    if (m_hLogFile != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(m_hLogFile);
        CloseHandle(m_hLogFile);
        m_hLogFile = INVALID_HANDLE_VALUE;
    }
    DeleteCriticalSection(&m_cs);
}

DebLogger *DebLogger::GetInstance()
{
    // Constructed on the first call; the runtime tears it down at unload.
    static DebLogger s_logger;

    // m_bInitialized is set only after a complete initialisation, so once that has succeeded
    // further calls just return the object.
    if (!s_logger.m_bInitialized && !s_logger.Initialize())
        return NULL;
    return &s_logger;
}

// Wraps InitializeLocked so that its many early returns share one place that leaves the critical
// section.
BOOL DebLogger::Initialize()
{
    EnterCriticalSection(&m_cs);
    BOOL bResult = InitializeLocked();
    LeaveCriticalSection(&m_cs);
    return bResult;
}

// The order matters: registry keys first, then settings, the log file, the built-in zones and the
// clock. A failure in the registry, file or zone steps makes the whole logger unavailable.
BOOL DebLogger::InitializeLocked()
{
    WCHAR szKey[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szPath[MAX_PATH];

    if (CreateGlobalSettings() != 0) {
        PrintDebugNotice(TEXT("Create global setting in registry unsuccessfully"));
        return FALSE;
    }

    // The general settings are read first and the program's own key second, so that values under
    // the program's title override the general ones.
    ReadSettings(DEB_LOGGER_KEY, &m_settings);
    CopyText(szKey, ARRAY_COUNT(szKey), DEB_LOGGER_KEY TEXT("\\"));
    AppendText(szKey, ARRAY_COUNT(szKey), GetExeFileTitle());
    ReadSettings(szKey, &m_settings);

    // OutputType is a bit mask: 1 is debug output, 2 is the file and 3 is both. The folder and
    // file are touched only when the file bit is set.
    if (m_settings.OutputType & DEBLOG_OUTPUT_FILE) {
        CopyText(szFolder, ARRAY_COUNT(szFolder), TEXT("\\DebLogger\\"));
        CopyText(szPath, ARRAY_COUNT(szPath), szFolder);
        AppendText(szPath, ARRAY_COUNT(szPath), GetExeFileTitle());
        AppendText(szPath, ARRAY_COUNT(szPath), TEXT(".log"));
        // An existing folder is fine; creation is tried only when the attributes cannot be read.
        if (GetFileAttributesW(szFolder) == INVALID_FILE_ATTRIBUTES &&
            !CreateDirectoryW(szFolder, NULL)) {
            PrintDebugNotice(TEXT("Create the log foder %s unsuccessfully\n"), szFolder);
            return FALSE;
        }
        if (OpenLogFile(szPath) != 0) {
            PrintDebugNotice(TEXT("Create the log file %s unsuccessfully\n"), szPath);
            return FALSE;
        }
        // The result is ignored, because a missing header line is no reason to run without a log.
        WriteExeInfo();
    }

    // The built-in zones take ids 1, 2 and 65, so a later registration under one of them is
    // refused. This must follow ReadSettings, since a zone inherits m_settings.Severity.
    if (!RegisterZone(1, TEXT("DebLog"), TEXT("..\\DebLog\\DebLogger"), 663)) {
        PrintDebugNotice(TEXT("Create zone setting for DebLog unsuccessfully\n"));
        return FALSE;
    }
    if (!RegisterZone(2, TEXT("Win32"), TEXT("..\\DebLog\\DebLogger"), 671)) {
        PrintDebugNotice(TEXT("Create zone setting for Win32 unsuccessfully\n"));
        return FALSE;
    }
    if (!RegisterZone(65, TEXT("DefaultZone"), TEXT("..\\DebLog\\DebLogger"), 679)) {
        PrintDebugNotice(TEXT("Create zone setting for DefaultZone unsuccessfully\n"));
        return FALSE;
    }

    CalibrateClock();
    m_bInitialized = TRUE;
    return TRUE;
}

// Checks the arguments, creates and reads the zone's registry key, and fills the slot last. A
// failed attempt therefore leaves the slot free. Returns TRUE on success, unlike the settings
// functions it calls, where 0 is success.
BOOL DebLogger::RegisterZone(int nZoneId, LPCWSTR pszZoneName, LPCWSTR pszFileName, int nLine)
{
    LPCWSTR pszZone = NameOrNull(pszZoneName);
    LPCWSTR pszFile = NameOrNull(pszFileName);

    if (pszZoneName == NULL || pszFileName == NULL) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]Zonename or Filename is NULL\n"), pszFile, nLine, nZoneId, pszZone);
        return FALSE;
    }
    // A negative number is no zone either.
    if (nZoneId < 0 || nZoneId >= MAX_ZONE_ID) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]DebLog ZONEID exceed MAX_ZONE_ID\n"), pszFile, nLine, nZoneId, pszZone);
        return FALSE;
    }
    ZoneRecord *pZone = &m_zones[nZoneId];
    // A non-empty name marks the slot as taken. The first registration wins, even if the same name
    // is given again.
    if (pZone->szZoneName[0] != 0) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]DebLog SourcID %d already registered with name %s\n"),
                     pszFile, nLine, nZoneId, pszZone, nZoneId, pZone->szZoneName);
        return FALSE;
    }
    if (CreateZoneSetting(pszZoneName) != 0) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]Create zone setting unsuccessfully\n"), pszFile, nLine, nZoneId, pszZone);
        return FALSE;
    }
    // Preset for ReadZoneSettings: the severity stays at the logger's general value when the
    // zone's key has none.
    DWORD dwFlags = 1;
    WORD wSeverity = m_settings.Severity;
    if (ReadZoneSettings(pszZoneName, &dwFlags, &wSeverity) != 0) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]Read zone setting unsuccessfully\n"), pszFile, nLine, nZoneId, pszZone);
        return FALSE;
    }
    pZone->OutputEnable = dwFlags;
    pZone->Severity = wSeverity;
    CopyText(pZone->szZoneName, ARRAY_COUNT(pZone->szZoneName), pszZoneName);
    // The short name is what the log lines print; its buffer has room for eight characters and the
    // terminator.
    CopyText(pZone->szShortName, ARRAY_COUNT(pZone->szShortName), pszZoneName);
    return TRUE;
}

// Returns with the critical section still held. WriteLine leaves it, so the same thread must go on
// to PrintV, or other threads will block at their next line.
void DebLogger::SetContext(int nZoneId, int nSeverity, DWORD dwErrorCode, LPCWSTR pszFileName, int nLine)
{
    EnterCriticalSection(&m_cs);
    m_nZoneId = nZoneId;
    m_nSeverity = nSeverity;
    m_dwErrorCode = dwErrorCode;
    m_nLine = nLine;
    m_pszFileName = NULL;
    if (pszFileName != NULL) {
        LPCWSTR pszSlash = wcsrchr(pszFileName, TEXT('\\'));
        // Points into the caller's string without copying it, so that string must live until
        // WriteLine is done. "..\DebLog\DebLogger" is shown as "DebLogger".
        m_pszFileName = pszSlash != NULL ? pszSlash + 1 : pszFileName;
    }
}

BOOL DebLogger::PrintV(LPCWSTR pszFormat, va_list args)
{
    WCHAR szMessage[DEBLOG_MAX_TEXT + 1];

    szMessage[0] = 0;
    // A nonzero error code takes precedence, and the format and its arguments are then ignored.
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no values are supplied for placeholders in
    // the system text.
    if (m_dwErrorCode != 0) {
        DWORD dwLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                     m_dwErrorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), szMessage,
                                     ARRAY_COUNT(szMessage), NULL);
        // An unknown code gives an empty message, but the line is still written.
        if (dwLen == 0)
            szMessage[0] = 0;
    } else if (pszFormat != NULL) {
        _vsnwprintf(szMessage, DEBLOG_MAX_TEXT, pszFormat, args);
    }
    szMessage[DEBLOG_MAX_TEXT] = 0;
    // Each path must end here, because WriteLine releases what SetContext locked.
    return WriteLine(szMessage);
}

// The fields of the pending line that the line formats print.  Numbers
// outside the zone and severity tables print as empty texts.
struct PendingLineParts {
    LPCWSTR pszSeverity;
    LPCWSTR pszTitle;
    LPCWSTR pszZone;
    BOOL bThreadId;
};

// Reads the pending context, so the critical section must be held. The range checks come before
// the table lookups: zone 200 prints as an empty name, as does a valid zone that was not
// registered.
void DebLogger::GetPendingLineParts(PendingLineParts *pParts)
{
    BOOL bZone = m_nZoneId >= 0 && m_nZoneId < MAX_ZONE_ID;
    BOOL bSeverity = m_nSeverity >= 0 && m_nSeverity < (int)ARRAY_COUNT(s_aszSeverity);

    pParts->pszSeverity = bSeverity ? s_aszSeverity[m_nSeverity] : TEXT("");
    pParts->pszTitle = GetExeFileTitle();
    pParts->pszZone = bZone ? m_zones[m_nZoneId].szShortName : TEXT("");
    pParts->bThreadId = bZone && (m_zones[m_nZoneId].OutputEnable & DEBLOG_ZONE_THREADID) != 0;
}

// Picks one of four line shapes, depending on whether a source file and a thread id are to be
// shown. The debug output and file branches use the same shapes, so a change to one belongs in the
// other too.
BOOL DebLogger::WriteLine(LPCWSTR pszMessage)
{
    PendingLineParts parts;
    GetPendingLineParts(&parts);

    if (m_settings.OutputType & DEBLOG_OUTPUT_PORT) {
        if (m_pszFileName == NULL && !parts.bThreadId)
            NKDbgPrintfW(TEXT("[A][%s][%s][%s]%s\n"), parts.pszSeverity, parts.pszTitle, parts.pszZone, pszMessage);
        else if (m_pszFileName == NULL)
            NKDbgPrintfW(TEXT("[A][%s][%s][%s][%u]%s\n"), parts.pszSeverity, parts.pszTitle, parts.pszZone,
                         GetCurrentThreadId(), pszMessage);
        else if (!parts.bThreadId)
            NKDbgPrintfW(TEXT("[A][%s][%s][%s]%s#%d;%s\n"), parts.pszSeverity, parts.pszTitle, parts.pszZone,
                         m_pszFileName, m_nLine, pszMessage);
        else
            NKDbgPrintfW(TEXT("[A][%s][%s][%s][%u]%s#%d;%s\n"), parts.pszSeverity, parts.pszTitle, parts.pszZone,
                         GetCurrentThreadId(), m_pszFileName, m_nLine, pszMessage);
    }

    if (m_hLogFile != INVALID_HANDLE_VALUE && (m_settings.OutputType & DEBLOG_OUTPUT_FILE)) {
        // The same line, cut to DEBLOG_MAX_TEXT characters.
        WCHAR szLine[DEBLOG_MAX_TEXT + 1];
        DWORD dwWritten = 0;

        ZeroMemory(szLine, sizeof(szLine));
        if (m_pszFileName == NULL && !parts.bThreadId)
            _snwprintf(szLine, DEBLOG_MAX_TEXT, TEXT("[A][%s][%s][%s]%s\n"), parts.pszSeverity, parts.pszTitle,
                       parts.pszZone, pszMessage);
        else if (m_pszFileName == NULL)
            _snwprintf(szLine, DEBLOG_MAX_TEXT, TEXT("[A][%s][%s][%s][%u]%s\n"), parts.pszSeverity, parts.pszTitle,
                       parts.pszZone, GetCurrentThreadId(), pszMessage);
        else if (!parts.bThreadId)
            _snwprintf(szLine, DEBLOG_MAX_TEXT, TEXT("[A][%s][%s][%s]%s#%d;%s\n"), parts.pszSeverity,
                       parts.pszTitle, parts.pszZone, m_pszFileName, m_nLine, pszMessage);
        else
            _snwprintf(szLine, DEBLOG_MAX_TEXT, TEXT("[A][%s][%s][%s][%u]%s#%d;%s\n"), parts.pszSeverity,
                       parts.pszTitle, parts.pszZone, GetCurrentThreadId(), m_pszFileName, m_nLine, pszMessage);
        szLine[DEBLOG_MAX_TEXT] = 0;
        // The file is opened with shared write access, so another writer may have extended it
        // since the last line.
        SetFilePointer(m_hLogFile, 0, NULL, FILE_END);
        // The count is in bytes and leaves out the terminator.
        WriteFile(m_hLogFile, szLine, (DWORD)(wcslen(szLine) * sizeof(WCHAR)), &dwWritten, NULL);
    }

    // The context is reset while the lock is still held; after the release another thread may
    // already be storing its own.
    m_nZoneId = 0;
    m_nSeverity = 0;
    m_dwErrorCode = 0;
    m_pszFileName = NULL;
    m_nLine = 0;
    LeaveCriticalSection(&m_cs);
    return TRUE;
}

// Gives the program name without folder or extension, at most eight characters when it has to be
// shortened. It also names the log file and the program's settings key, so changing the scheme
// would change both. On failure the result is empty and the next call tries again.
LPCWSTR DebLogger::GetExeFileTitle()
{
    WCHAR szPath[MAX_PATH];

    if (s_szExeTitle[0] != 0)
        return s_szExeTitle;

    DWORD dwLen = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    if (dwLen == 0) {
        SYSTEMTIME st;
        GetLocalTime(&st);
        NKDbgPrintfW(TEXT("[%02d:%02d:%02d][DebLog]Failed to GetModuleFileName in GetExeFileTitle\n"), st.wHour,
                     st.wMinute, st.wSecond);
        return s_szExeTitle;
    }
    szPath[dwLen < MAX_PATH ? dwLen : MAX_PATH - 1] = 0;

    LPWSTR pszName = wcsrchr(szPath, TEXT('\\'));
    if (pszName == NULL)
        return s_szExeTitle;
    pszName++;
    // Only a dot of the file name itself starts the extension.
    LPWSTR pszDot = wcsrchr(pszName, TEXT('.'));
    if (pszDot != NULL)
        *pszDot = 0;

    size_t nLen = wcslen(pszName);
    // Longer names become six characters plus the low byte of their character sum in hex, so names
    // with the same beginning can still differ. "DebLogger" sums to 875, whose low byte is 6B,
    // giving "DebLog6B".
    if (nLen > 8) {
        WCHAR szHead[7];
        unsigned int nSum = 0;
        for (size_t i = 0; i < nLen; i++)
            nSum += pszName[i];
        CopyText(szHead, ARRAY_COUNT(szHead), pszName);
        _snwprintf(s_szExeTitle, MAX_PATH - 1, TEXT("%s%02X"), szHead, nSum & 0xFF);
        s_szExeTitle[MAX_PATH - 1] = 0;
    } else {
        CopyText(s_szExeTitle, MAX_PATH, pszName);
    }
    return s_szExeTitle;
}

// Prints directly to the debug output and leaves the pending line alone, so it can be used during
// initialisation.
void DebLogger::PrintDebugNotice(LPCWSTR pszFormat, ...)
{
    WCHAR szMessage[DEBLOG_MAX_TEXT + 1];
    SYSTEMTIME st;
    va_list args;

    szMessage[0] = 0;
    va_start(args, pszFormat);
    _vsnwprintf(szMessage, DEBLOG_MAX_TEXT, pszFormat, args);
    va_end(args);
    szMessage[DEBLOG_MAX_TEXT] = 0;

    GetClockTime(&st);
    NKDbgPrintfW(TEXT("[%02d:%02d:%02d:%03d][%s.exe][%u]%s\n"), st.wHour, st.wMinute, st.wSecond,
                 st.wMilliseconds, GetExeFileTitle(), GetCurrentThreadId(), szMessage);
}

// Stores the distance from the tick count to the local time of day, both in milliseconds within
// one day. At 01:00:00 with a tick of 7200000, 3600000 - 7200000 wraps below zero, and adding a
// day brings the offset to 82800000.
void DebLogger::CalibrateClock()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    DWORD dwTick = GetTickCount() % MS_PER_DAY;
    DWORD dwDay = ((DWORD)st.wHour * 3600UL + (DWORD)st.wMinute * 60UL + st.wSecond) * 1000UL;

    m_dwClockOffset = dwDay - dwTick;
    if (dwDay < dwTick)
        m_dwClockOffset += MS_PER_DAY;
}

// Fills only the hour, minute, second and millisecond; the date fields stay as the caller left
// them. A sum of 3723004 gives 01:02:03:004.
void DebLogger::GetClockTime(SYSTEMTIME *pTime)
{
    DWORD dwNow = (GetTickCount() + m_dwClockOffset) % MS_PER_DAY;

    pTime->wHour = (WORD)(dwNow / 3600000UL);
    pTime->wMinute = (WORD)(dwNow / 60000UL % 60);
    pTime->wSecond = (WORD)(dwNow / 1000UL % 60);
    pTime->wMilliseconds = (WORD)(dwNow % 1000);
}

// ---- public calls -------------------------------------------------------------

BOOL DebLogRegisterZone(int nZoneId, LPCWSTR pszZoneName, LPCWSTR pszFileName, int nLine)
{
    if (g_pDebLogger == NULL) {
        NKDbgPrintfW(TEXT("[%s#%d][%d][%s]Initialize DebLog Failed ! \r\n"), NameOrNull(pszFileName), nLine,
                     nZoneId, NameOrNull(pszZoneName));
        return FALSE;
    }
    return g_pDebLogger->RegisterZone(nZoneId, pszZoneName, pszFileName, nLine);
}

BOOL DebLogSetContext(int nZoneId, int nSeverity, DWORD dwErrorCode, LPCWSTR pszFileName, int nLine)
{
    // No lock is taken without a logger. DebLogPrint tests the same pointer, so the pair stays
    // balanced even though LUMORA_LOG ignores this result.
    if (g_pDebLogger == NULL)
        return FALSE;
    g_pDebLogger->SetContext(nZoneId, nSeverity, dwErrorCode, pszFileName, nLine);
    return TRUE;
}

BOOL DebLogPrint(LPCWSTR pszFormat, ...)
{
    if (g_pDebLogger == NULL)
        return FALSE;
    va_list args;
    va_start(args, pszFormat);
    BOOL bResult = g_pDebLogger->PrintV(pszFormat, args);
    va_end(args);
    return bResult;
}
