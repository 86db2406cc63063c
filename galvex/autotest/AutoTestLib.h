// AutoTestLib.h - the automation state channel: named state variables written
// to the system message queue "NorvaAutoTesting" while the registry enables it.
#ifndef GALVEX_AUTOTESTLIB_H
#define GALVEX_AUTOTESTLIB_H

#include "../stdafx.h"

#define AUTOTEST_QUEUE_NAME TEXT("NorvaAutoTesting")
#define AUTOTEST_MAX_MESSAGE 1024

#define STATEVAR_TYPE_INT 0
#define STATEVAR_TYPE_TEXT 1

// One record on the queue: 228 bytes, zero wherever not set.
struct StateVarMessage {
    WCHAR szVarName[48];
    DWORD dwVarType;
    union {
        LONG nVarValue;
        WCHAR szVarValue[64];
    };
};

class AutoTestLib {
public:
    static BOOL Initialize(LPCWSTR pszAppName);
    static BOOL WriteStateVar(LPCWSTR pszName, int nValue);
    static BOOL WriteStateVar(LPCWSTR pszName, LPCWSTR pszValue);
    static BOOL Deinitialize();

private:
    static BOOL Send(StateVarMessage *pMessage);
};

// "AutoTestEnable" as last read; states are published only while it is nonzero.
extern DWORD g_dwAutoTestEnable;
extern HANDLE g_hAutoTestQueue;
extern BOOL g_bAutoTestInitialized;

#endif // GALVEX_AUTOTESTLIB_H
