// DebLogger.h - the diagnostic log: one logger per process, its zone table, its
// settings (from the registry) and its log file.
#ifndef GALVEX_DEBLOGGER_H
#define GALVEX_DEBLOGGER_H

#include "../stdafx.h"
#include "DebLog.h"

#define MAX_ZONE_ID 128

// Longest message and longest log-file line, in characters (without terminator).
#define DEBLOG_MAX_TEXT 1024

// OutputType bits.
#define DEBLOG_OUTPUT_PORT 1
#define DEBLOG_OUTPUT_FILE 2

// OutputEnable bit that adds the thread id to a zone's lines.
#define DEBLOG_ZONE_THREADID 2

struct DebLogSettings {
    WORD FileMode;
    WORD Severity;
    WORD OutputType;
    WORD TimeFormat;
};

struct ZoneRecord {
    DWORD OutputEnable;
    WORD Severity;
    WCHAR szZoneName[32];
    WCHAR szShortName[9];
};

// Version of the process's program file.
struct ExeVersion {
    WORD wMajor;
    WORD wMinor;
    WORD wBuild;
    WORD wRevision;
};

struct PendingLineParts;

class DebLogger {
public:
    ~DebLogger();

    static DebLogger *GetInstance();
    static LPCWSTR GetExeFileTitle();

    BOOL Initialize();
    BOOL RegisterZone(int nZoneId, LPCWSTR pszZoneName, LPCWSTR pszFileName, int nLine);
    void SetContext(int nZoneId, int nSeverity, DWORD dwErrorCode, LPCWSTR pszFileName, int nLine);
    // Builds the pending line's message (the system text of its error code, or
    // the format with its arguments) and writes the line.
    BOOL PrintV(LPCWSTR pszFormat, va_list args);
    BOOL WriteLine(LPCWSTR pszMessage);
    void PrintDebugNotice(LPCWSTR pszFormat, ...);
    void CalibrateClock();
    void GetClockTime(SYSTEMTIME *pTime);

    // Log file (DebLogSettings.cpp).
    int OpenLogFile(LPCWSTR pszPath);
    int WriteExeInfo();
    int GetExeVersionInfo(ExeVersion *pVersion);

private:
    DebLogger();
    DebLogger(const DebLogger &);
    DebLogger &operator=(const DebLogger &);

    BOOL InitializeLocked();
    void GetPendingLineParts(PendingLineParts *pParts);

    HANDLE m_hLogFile;
    DebLogSettings m_settings;
    CRITICAL_SECTION m_cs;
    ZoneRecord m_zones[MAX_ZONE_ID];
    BOOL m_bInitialized;
    DWORD m_dwClockOffset;
    int m_nZoneId;
    int m_nSeverity;
    DWORD m_dwErrorCode;
    LPCWSTR m_pszFileName;
    int m_nLine;
};

// The process's logger; null when it failed to initialise.
extern DebLogger *g_pDebLogger;

// Settings layer (DebLogSettings.cpp).  0 is success unless said otherwise.
int CreateGlobalSettings();
void ReadSettings(LPCWSTR pszKey, DebLogSettings *pSettings);
int CreateZoneSetting(LPCWSTR pszZoneName);
int ReadZoneSettings(LPCWSTR pszZoneName, DWORD *pdwFlags, WORD *pwSeverity);
int RegQueryDword(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszValue, DWORD *pdwValue);
int RegSetDword(HKEY hKey, LPCWSTR pszValue, DWORD dwValue);
int PrintRegistryNotice(LPCWSTR pszFormat, ...);

// Registry paths of the settings.
#define DEB_NORVA_PATH TEXT("SOFTWARE\\Norva\\")
#define DEB_LOGGER_KEY TEXT("SOFTWARE\\Norva\\DebLogger")
#define DEB_ZONE_KEY TEXT("SOFTWARE\\Norva\\DebLogger\\Zone")

#endif // GALVEX_DEBLOGGER_H
