// A device library that reports its life on the debug port: the load-time
// initialiser ("init"), DllMain ("attach", "detach"), its unload list
// ("unload") and the static destructor ("dtor").  It refuses to attach when
// the device has a file "\fail-attach".
#include <windows.h>

#include <stdlib.h>

namespace {

int g_counter = 0;
HINSTANCE g_instance = NULL;

void OnUnload() { NKDbgPrintfW(TEXT("unload\n")); }

struct Witness {
  Witness() {
    NKDbgPrintfW(TEXT("init\n"));
    atexit(OnUnload);
  }
  ~Witness() { NKDbgPrintfW(TEXT("dtor\n")); }
} g_witness;

}  // namespace

int InternalHelper() { return 42; }

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hinst, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    NKDbgPrintfW(TEXT("attach\n"));
    g_instance = hinst;
    if (GetFileAttributesW(TEXT("\\fail-attach")) != 0xFFFFFFFF) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH) {
    NKDbgPrintfW(TEXT("detach\n"));
  }
  return TRUE;
}

int TestAdd(int a, int b) { return a + b + InternalHelper() - 42; }
int TestCounter() { return ++g_counter; }
HINSTANCE TestInstance() { return g_instance; }
int TestHidden() { return 7; }
int TestByNameOnly() { return 8; }

}
