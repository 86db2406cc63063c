// DebLog.h - the diagnostic log's public calls.
//
// A log line is the pair DebLogSetContext (which takes the logger's lock and
// records zone, severity, error code and source position) directly followed by
// DebLogPrint (which formats the message, writes the line and releases the
// lock).  Nothing may be called between the two.
#ifndef GALVEX_DEBLOG_H
#define GALVEX_DEBLOG_H

#include "../stdafx.h"

// Severity numbers: the letters R, I, W, E, F.
#define DEBLOG_SEV_RELEASE 0
#define DEBLOG_SEV_INFO 1
#define DEBLOG_SEV_WARNING 2
#define DEBLOG_SEV_ERROR 3
#define DEBLOG_SEV_FATAL 4

BOOL DebLogRegisterZone(int nZoneId, LPCWSTR pszZoneName, LPCWSTR pszFileName, int nLine);
BOOL DebLogSetContext(int nZoneId, int nSeverity, DWORD dwErrorCode, LPCWSTR pszFileName, int nLine);
BOOL DebLogPrint(LPCWSTR pszFormat, ...);

// The module's own log zone.
#define ZONE_LUMORA 86

// One line of the module's zone:  LUMORA_LOG(TEXT("nIndex = %d"), nIndex);
#define LUMORA_LOG DebLogSetContext(ZONE_LUMORA, DEBLOG_SEV_RELEASE, 0, NULL, 0), DebLogPrint

#endif // GALVEX_DEBLOG_H
