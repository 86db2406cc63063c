// LogBenchProbe.dll: the module's log with an export that writes numbered
// lines of the module's zone, the way the module's own code writes them.
#include "../../galvex/stdafx.h"
#include "../../galvex/DebLog/DebLogger.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance;
    (void)pReserved;
    if (dwReason == DLL_PROCESS_ATTACH)
        DebLogRegisterZone(ZONE_LUMORA, TEXT("Lumora"), TEXT("LogBenchProbe.cpp"), __LINE__);
    return TRUE;
}

extern "C" {

BOOL BenchHasLogger()
{
    return g_pDebLogger != NULL;
}

// Lines nFirst .. nFirst + nCount - 1 of writer nWriter, one log line each.
int BenchLogLines(int nWriter, int nFirst, int nCount)
{
    int nDone = 0;
    for (int i = nFirst; i < nFirst + nCount; i++) {
        LUMORA_LOG(TEXT("writer %d line %d: the quick brown fox jumps over the lazy dog"), nWriter, i);
        nDone++;
    }
    return nDone;
}

}  // extern "C"
