// GalvexMediaProbe.dll: exports the module's IsAnimatedGifFile (built from the
// module's own galvex/media objects) so that host tools can run the module's
// test inside the emulated device, loaded the way the gallery loads Galvex.dll.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance;
    (void)dwReason;
    (void)pReserved;
    return TRUE;
}
