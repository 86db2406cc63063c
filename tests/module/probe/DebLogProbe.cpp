// DebLogProbe.cpp - exports that let tests drive the module's log and
// automation channel directly: the module itself only exports its COM entry
// points.
#include "../../../galvex/stdafx.h"
#include "../../../galvex/DebLog/DebLogger.h"
#include "../../../galvex/autotest/AutoTestLib.h"

extern "C" {

BOOL ProbeHasLogger()
{
    return g_pDebLogger != NULL;
}

BOOL ProbeRegisterZone(int nZoneId, LPCWSTR pszZoneName, LPCWSTR pszFileName, int nLine)
{
    return DebLogRegisterZone(nZoneId, pszZoneName, pszFileName, nLine);
}

// One line: the context, then the text as the message ("%s").
BOOL ProbeLog(int nZoneId, int nSeverity, DWORD dwErrorCode, LPCWSTR pszFileName, int nLine, LPCWSTR pszText)
{
    DebLogSetContext(nZoneId, nSeverity, dwErrorCode, pszFileName, nLine);
    return DebLogPrint(TEXT("%s"), pszText);
}

// One line with a format and two text arguments.
BOOL ProbeLogTwoTexts(int nZoneId, LPCWSTR pszFormat, LPCWSTR pszFirst, LPCWSTR pszSecond)
{
    DebLogSetContext(nZoneId, 0, 0, NULL, 0);
    return DebLogPrint(pszFormat, pszFirst, pszSecond);
}

BOOL ProbeAutoTestInitialize(LPCWSTR pszAppName)
{
    return AutoTestLib::Initialize(pszAppName);
}

BOOL ProbeWriteStateInt(LPCWSTR pszName, int nValue)
{
    return AutoTestLib::WriteStateVar(pszName, nValue);
}

BOOL ProbeWriteStateText(LPCWSTR pszName, LPCWSTR pszValue)
{
    return AutoTestLib::WriteStateVar(pszName, pszValue);
}

BOOL ProbeAutoTestDeinitialize()
{
    return AutoTestLib::Deinitialize();
}

DWORD ProbeAutoTestEnable()
{
    return g_dwAutoTestEnable;
}

}  // extern "C"
