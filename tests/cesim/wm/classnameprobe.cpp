// A probe of desktop Win32: the letter case of a window class name when two
// programs register names that differ only in case ("dialog" first in
// program A, "Dialog" later in program B), as each program reads it back
// (GetClassNameW of its own window and of the other's, FindWindowW with
// either spelling, GetClassInfoW, the class atoms), and what becomes of the
// spelling when the registrations go (UnregisterClassW, the end of a
// program), and a program that registers the one spelling under another
// module's instance and the other under its own.  Built for Windows by
// tools/build-wine.sh and run under Wine (null display driver) by
// tools/wine-test.sh, which compares what it prints with
// classnameprobe.expected.
// The program runs as A and starts itself as B ("classnameprobe.exe B"),
// which shares A's output.  A works B step by step, sending each step to B's
// control window and waiting for the answer, so the lines come in one order.
#include <windows.h>
#include <stdio.h>
#include <string.h>

static HINSTANCE g_inst;
static const char *g_me = "A";
static HWND g_wa, g_wb;  // the windows of A and of B (B hands its own back)

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

static const char *Who(HWND h) { return !h ? "0" : h == g_wa ? "A's" : h == g_wb ? "B's" : "another"; }

static LRESULT CALLBACK SystemProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// instance: the program's own, or another module's (kernel32's: Win32 keeps
// user32's for the system's own classes).
static ATOM Register(const wchar_t *name, HINSTANCE instance = 0) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = instance ? SystemProc : Proc;
  wc.hInstance = instance ? instance : g_inst;
  wc.lpszClassName = name;
  SetLastError(0);
  ATOM a = RegisterClassW(&wc);
  printf("%s:  RegisterClassW(\"%ls\"%s) %s", g_me, name, instance ? ", kernel32's instance" : "", a ? "an atom" : "0");
  if (!a) printf(" error %lu", GetLastError());
  printf("\n");
  return a;
}

static void Unregister(const wchar_t *name) {
  SetLastError(0);
  BOOL ok = UnregisterClassW(name, g_inst);
  printf("%s:  UnregisterClassW(\"%ls\") %d", g_me, name, ok);
  if (!ok) printf(" error %lu", GetLastError());
  printf("\n");
}

static HWND Make(const wchar_t *cls) {
  HWND h = CreateWindowExW(0, cls, L"w", WS_POPUP, 0, 0, 10, 10, 0, 0, g_inst, 0);
  printf("%s:  CreateWindowExW(\"%ls\") %s\n", g_me, cls,
         !h ? "0" : (WNDPROC)GetClassLongPtrW(h, GCLP_WNDPROC) == Proc ? "a window of the own instance's class"
                                                                     : "a window of another class");
  return h;
}

static void ReadName(HWND h) {
  if (!h) return;
  wchar_t name[64];
  int n = GetClassNameW(h, name, 64);
  printf("%s:  GetClassNameW(%s window) %d \"%ls\"\n", g_me, Who(h), n, n ? name : L"");
}

// Every top-level window that FindWindowExW finds with this spelling, in order.
static void Find(const wchar_t *cls) {
  printf("%s:  FindWindowExW(\"%ls\"):", g_me, cls);
  HWND h = 0;
  for (int i = 0; i < 8; ++i) {
    h = FindWindowExW(0, h, cls, 0);
    if (!h) break;
    printf(" %s", Who(h));
  }
  printf("\n");
}

static void Info(const wchar_t *cls) {
  WNDCLASSW wc = {};
  SetLastError(0);
  BOOL ok = GetClassInfoW(g_inst, cls, &wc);
  printf("%s:  GetClassInfoW(\"%ls\") %s", g_me, cls, ok ? "nonzero" : "0");
  if (ok) printf(" lpszClassName \"%ls\"", wc.lpszClassName);
  else printf(" error %lu", GetLastError());
  printf("\n");
}

static void Atoms() {
  if (!g_wa || !g_wb) return;
  WORD a = (WORD)GetClassWord(g_wa, GCW_ATOM), b = (WORD)GetClassWord(g_wb, GCW_ATOM);
  printf("%s:  GCW_ATOM of A's and B's windows: %s\n", g_me, a && a == b ? "the same" : a && b ? "different" : "0");
}

static void ReadAll(const wchar_t *mine) {
  ReadName(g_wa);
  ReadName(g_wb);
  Find(L"dialog");
  Find(L"Dialog");
  if (mine) Info(mine);
  Atoms();
}

// ---- B ---------------------------------------------------------------------------------------
// Steps sent to B's control window: WM_APP + step, lParam A's window (or 0);
// the result is B's window.

enum { kRegister = 1, kRead, kReplace, kQuit };
static const wchar_t *g_bClass = L"Dialog";

static LRESULT CALLBACK ControlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m < WM_APP || m > WM_APP + kQuit) return DefWindowProcW(h, m, w, l);
  g_wa = (HWND)l;
  switch (m - WM_APP) {
    case kRegister:
      Register(g_bClass);
      g_wb = Make(g_bClass);
      ReadAll(g_bClass);
      break;
    case kRead:
      ReadAll(g_wb ? g_bClass : 0);
      break;
    case kReplace:  // the window and class go; the name comes back in capitals
      DestroyWindow(g_wb);
      g_wb = 0;
      Unregister(g_bClass);
      g_bClass = L"DIALOG";
      Register(g_bClass);
      g_wb = Make(g_bClass);
      ReadAll(g_bClass);
      break;
    case kQuit:  // ends with its window and class still there
      fflush(stdout);
      ExitProcess(0);
  }
  fflush(stdout);
  return (LRESULT)g_wb;
}

static int RunB() {
  g_me = "B";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ControlProc;
  wc.hInstance = g_inst;
  wc.lpszClassName = L"ClassNameProbeControl";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, 0, 0, g_inst, 0);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"ClassNameProbeReady");
  SetEvent(ready);
  MSG msg;
  while (GetMessageW(&msg, 0, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// ---- A ---------------------------------------------------------------------------------------

static HANDLE g_bProcess;
static HWND g_control;

static void StartB() {
  HANDLE ready = CreateEventW(0, TRUE, FALSE, L"ClassNameProbeReady");
  wchar_t path[MAX_PATH], line[MAX_PATH + 32];
  GetModuleFileNameW(0, path, MAX_PATH);
  swprintf(line, MAX_PATH + 32, L"\"%ls\" B", path);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(path, line, 0, 0, TRUE, 0, 0, 0, &si, &pi)) {
    fprintf(stderr, "classnameprobe: B did not start (%lu)\n", GetLastError());
    ExitProcess(1);
  }
  CloseHandle(pi.hThread);
  g_bProcess = pi.hProcess;
  if (WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0) {
    fprintf(stderr, "classnameprobe: B did not get ready\n");
    ExitProcess(1);
  }
  CloseHandle(ready);
  g_control = FindWindowW(L"ClassNameProbeControl", 0);
  g_wb = 0;
}

static void ToB(int step) {
  fflush(stdout);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(g_control, WM_APP + step, 0, (LPARAM)g_wa, SMTO_NORMAL, 20000, &result)) {
    fprintf(stderr, "classnameprobe: B did not answer step %d\n", step);
    ExitProcess(1);
  }
  g_wb = (HWND)result;
}

static void QuitB() {
  fflush(stdout);
  PostMessageW(g_control, WM_APP + kQuit, 0, 0);
  WaitForSingleObject(g_bProcess, 20000);
  CloseHandle(g_bProcess);
  g_wb = 0;
}

int main(int argc, char **argv) {
  g_inst = GetModuleHandleW(0);
  setvbuf(stdout, 0, _IONBF, 0);
  if (argc >= 2 && strcmp(argv[1], "B") == 0) return RunB();

  printf("S1 A registers \"dialog\" and makes a window of it\n");
  Register(L"dialog");
  g_wa = Make(L"dialog");
  ReadAll(L"dialog");
  Info(L"DIALOG");

  printf("S2 B starts, registers \"Dialog\" and makes a window of it\n");
  StartB();
  ToB(kRegister);
  printf("S3 A reads both\n");
  ReadAll(L"dialog");
  Info(L"Dialog");

  printf("S4 A's window and class go; both read B's\n");
  DestroyWindow(g_wa);
  g_wa = 0;
  Unregister(L"dialog");
  ReadAll(0);
  Info(L"dialog");
  ToB(kRead);

  printf("S5 B's window and class go, B registers \"DIALOG\" and makes a window of it\n");
  ToB(kReplace);
  ReadAll(0);

  printf("S6 A registers \"dialog\" again and makes a window of it\n");
  Register(L"dialog");
  g_wa = Make(L"dialog");
  ReadAll(L"dialog");
  ToB(kRead);

  printf("S7 A's window and class go, B ends without unregistering, a new B registers \"Dialog\"\n");
  DestroyWindow(g_wa);
  g_wa = 0;
  Unregister(L"dialog");
  QuitB();
  StartB();
  ToB(kRegister);
  ReadAll(0);
  QuitB();

  printf("S8 A registers \"Dialog\" under kernel32's instance, then \"dialog\" under its own; a new B registers \"Dialog\"\n");
  Register(L"Dialog", GetModuleHandleW(L"kernel32.dll"));
  Info(L"dialog");
  Register(L"dialog");
  g_wa = Make(L"dialog");
  StartB();
  ToB(kRegister);
  ReadAll(L"dialog");
  QuitB();
  return 0;
}
