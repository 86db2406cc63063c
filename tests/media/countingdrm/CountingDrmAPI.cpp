// CountingDrmAPI: forwards the content-protection library's ordinals to the
// real library and counts the calls per ordinal, so that tests can tell which
// calls the module's stream makes.
#include <windows.h>

#include <atomic>

namespace {

std::atomic<long> g_calls[20];
HMODULE g_real = nullptr;
// The last open's arguments after the path: access, share mode, security
// attributes given (1) or not, creation, flags and attributes, template given.
DWORD g_lastOpen[6];

FARPROC Real(WORD ordinal) {
  if (g_real == nullptr) g_real = LoadLibraryW(u"\\Windows\\NorvaDrmReal.dll");
  return g_real ? GetProcAddressW(g_real, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(ordinal))) : nullptr;
}

template <class Fn>
Fn Forward(WORD ordinal) {
  ++g_calls[ordinal];
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Real(ordinal)));
}

}  // namespace

extern "C" {

BOOL WINAPI Counting_IsProtectedFile(LPCWSTR path) {
  auto fn = Forward<BOOL(WINAPI *)(LPCWSTR)>(1);
  return fn ? fn(path) : FALSE;
}

HANDLE WINAPI Counting_CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                                  DWORD flags, HANDLE templ) {
  auto fn = Forward<HANDLE(WINAPI *)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>(14);
  const DWORD args[6] = {access, share, sa != nullptr, creation, flags, templ != nullptr};
  for (int i = 0; i < 6; ++i) g_lastOpen[i] = args[i];
  return fn ? fn(path, access, share, sa, creation, flags, templ) : INVALID_HANDLE_VALUE;
}

BOOL WINAPI Counting_ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read) {
  auto fn = Forward<BOOL(WINAPI *)(HANDLE, LPVOID, DWORD, LPDWORD)>(15);
  return fn ? fn(h, buffer, count, read) : FALSE;
}

DWORD WINAPI Counting_SetFilePointer(HANDLE h, LONG distance, DWORD method) {
  auto fn = Forward<DWORD(WINAPI *)(HANDLE, LONG, DWORD)>(16);
  return fn ? fn(h, distance, method) : INVALID_SET_FILE_POINTER;
}

DWORD WINAPI Counting_GetFileSize(HANDLE h, LPDWORD high) {
  auto fn = Forward<DWORD(WINAPI *)(HANDLE, LPDWORD)>(18);
  return fn ? fn(h, high) : INVALID_FILE_SIZE;
}

BOOL WINAPI Counting_CloseHandle(HANDLE h) {
  auto fn = Forward<BOOL(WINAPI *)(HANDLE)>(19);
  return fn ? fn(h) : FALSE;
}

long WINAPI CountingDrmCalls(DWORD ordinal) { return ordinal < 20 ? g_calls[ordinal].load() : 0; }

void WINAPI CountingDrmReset() {
  for (auto &c : g_calls) c = 0;
  for (DWORD &a : g_lastOpen) a = 0xFFFFFFFF;
}

void WINAPI CountingDrmLastOpen(DWORD *args) {
  for (int i = 0; i < 6; ++i) args[i] = g_lastOpen[i];
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_real != nullptr) {
    FreeLibrary(g_real);
    g_real = nullptr;
  }
  return TRUE;
}

}  // extern "C"
