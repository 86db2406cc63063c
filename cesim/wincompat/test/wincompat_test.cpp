// wincompat_test - the Windows CE functions of cesim/wincompat on desktop
// Windows, run under Wine by tools/wine-test.sh (built by tools/build-wine.sh).
//
//   wincompat_test.exe            runs every case, prints one line per failed
//                                 check and a summary; exit status 1 on failure
//   wincompat_test.exe --writer NAME TEXT   (the second process of the shared
//                                 queue case: writes TEXT to queue NAME)
#include <windows.h>

#include <msgqueue.h>
#include <regext.h>
#include <aygshell.h>
#include <wincompat_camera.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

int g_failed = 0;
int g_checks = 0;

void Check(bool ok, const char *what, int line) {
  ++g_checks;
  if (!ok) {
    ++g_failed;
    std::printf("FAILED line %d: %s (last error %lu)\n", line, what, static_cast<unsigned long>(GetLastError()));
  }
}
#define CHECK(x) Check((x), #x, __LINE__)

HANDLE Queue(const wchar_t *name, bool read, DWORD flags = 0, DWORD maxMessages = 0, DWORD cbMax = 16) {
  MSGQUEUEOPTIONS o;
  std::memset(&o, 0, sizeof o);
  o.dwSize = sizeof o;
  o.dwFlags = flags;
  o.dwMaxMessages = maxMessages;
  o.cbMaxMessage = cbMax;
  o.bReadAccess = read ? TRUE : FALSE;
  return CreateMsgQueue(name, &o);
}

// The real program file, with its drive (GetModuleFileNameW answers the
// device's form).
std::wstring SelfPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  return wide;
}

void QueueOptions() {
  MSGQUEUEOPTIONS o;
  std::memset(&o, 0, sizeof o);
  o.dwSize = sizeof o - 1;
  o.cbMaxMessage = 4;
  CHECK(CreateMsgQueue(L"opts", &o) == nullptr && GetLastError() == ERROR_INVALID_PARAMETER);
  CHECK(Queue(L"opts", true, 0, 0, 0) == nullptr && GetLastError() == ERROR_INVALID_PARAMETER);
  CHECK(Queue(L"opts", true, 0x80, 0, 4) == nullptr && GetLastError() == ERROR_INVALID_PARAMETER);

  HANDLE r = Queue(L"opts", true, 0, 2, 8);
  CHECK(r != nullptr && GetLastError() == ERROR_SUCCESS);
  // A second create of the name: the same queue, its own limits kept.
  HANDLE w = Queue(L"opts", false, MSGQUEUE_ALLOW_BROKEN, 100, 1000);
  CHECK(w != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);
  MSGQUEUEINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  CHECK(GetMsgQueueInfo(w, &info) && info.dwMaxMessages == 2 && info.cbMaxMessage == 8 && info.wNumReaders == 1 &&
        info.wNumWriters == 1);
  char big[9] = {};
  CHECK(!WriteMsgQueue(w, big, 9, 0, 0) && GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  CHECK(!WriteMsgQueue(r, big, 4, 0, 0) && GetLastError() == ERROR_ACCESS_DENIED);
  DWORD n = 0, flags = 0;
  CHECK(!ReadMsgQueue(w, big, 9, &n, 0, &flags) && GetLastError() == ERROR_ACCESS_DENIED);
  CHECK(!WriteMsgQueue(reinterpret_cast<HANDLE>(0x1234), big, 4, 0, 0) && GetLastError() == ERROR_INVALID_HANDLE);
  CloseMsgQueue(w);
  CloseMsgQueue(r);
  CHECK(!CloseMsgQueue(r) && GetLastError() == ERROR_INVALID_HANDLE);
}

void QueueMessages() {
  HANDLE r = Queue(L"msgs", true, 0, 2, 8);
  HANDLE w = Queue(L"msgs", false);
  char buf[8];
  DWORD n = 0, flags = 0;
  // Empty: the read waits out its time-out.
  DWORD start = GetTickCount();
  CHECK(!ReadMsgQueue(r, buf, sizeof buf, &n, 100, &flags) && GetLastError() == ERROR_TIMEOUT);
  CHECK(GetTickCount() - start >= 90);
  CHECK(WriteMsgQueue(w, const_cast<char *>("one"), 4, 0, 0));
  CHECK(WriteMsgQueue(w, const_cast<char *>("two"), 4, 0, 0));
  // Full: the write waits out its time-out; the alert slot still takes one.
  start = GetTickCount();
  CHECK(!WriteMsgQueue(w, const_cast<char *>("three"), 6, 100, 0) && GetLastError() == ERROR_TIMEOUT);
  CHECK(GetTickCount() - start >= 90);
  CHECK(WriteMsgQueue(w, const_cast<char *>("alert"), 6, 0, MSGQUEUE_MSGALERT));
  CHECK(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags) && n == 6 && flags == MSGQUEUE_MSGALERT &&
        std::strcmp(buf, "alert") == 0);
  // A short buffer: FALSE, the first bytes, and the message is gone.
  CHECK(!ReadMsgQueue(r, buf, 2, &n, 0, &flags) && GetLastError() == ERROR_INSUFFICIENT_BUFFER && n == 2 &&
        std::memcmp(buf, "on", 2) == 0);
  CHECK(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags) && n == 4 && std::strcmp(buf, "two") == 0 && flags == 0);
  // The writer goes: without MSGQUEUE_ALLOW_BROKEN the reader learns it.
  CloseMsgQueue(w);
  CHECK(!ReadMsgQueue(r, buf, sizeof buf, &n, 1000, &flags) && GetLastError() == ERROR_PIPE_NOT_CONNECTED);
  CloseMsgQueue(r);

  // No reader: a write fails unless the queue allows broken pipes.
  w = Queue(L"broken", false, 0, 0, 8);
  CHECK(!WriteMsgQueue(w, const_cast<char *>("x"), 2, 0, 0) && GetLastError() == ERROR_PIPE_NOT_CONNECTED);
  CloseMsgQueue(w);
  w = Queue(L"allowed", false, MSGQUEUE_ALLOW_BROKEN, 0, 8);
  CHECK(WriteMsgQueue(w, const_cast<char *>("kept"), 5, 0, 0));
  r = Queue(L"allowed", true);
  CHECK(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags) && std::strcmp(buf, "kept") == 0);
  CloseMsgQueue(w);
  CHECK(!ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags) && GetLastError() == ERROR_TIMEOUT);
  CloseMsgQueue(r);
}

// Another process writes to a named queue that this one reads, with a
// blocking read; its GetModuleFileNameW by process id names this program.
void QueueBetweenProcesses() {
  // Broken pipes allowed: the read waits for the writer to come.
  HANDLE r = Queue(L"shared\\queue", true, MSGQUEUE_ALLOW_BROKEN, 4, 64);
  // Windows CE's CreateProcess: the program, the arguments alone, no STARTUPINFO.
  std::wstring self = SelfPath();
  wchar_t args[] = L"--writer shared\\queue hello";
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  BOOL started = CreateProcessW(self.c_str(), args, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
  CHECK(started);
  if (!started) return;
  char buf[64] = {};
  DWORD n = 0, flags = 0;
  CHECK(ReadMsgQueue(r, buf, sizeof buf, &n, 10000, &flags) && std::strcmp(buf, "hello") == 0);
  wchar_t program[MAX_PATH] = {};
  CHECK(GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(pi.dwProcessId)), program, MAX_PATH) > 0);
  CHECK(wcsstr(program, L"wincompat_test.exe") != nullptr);
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CHECK(code == 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseMsgQueue(r);
  CHECK(!CreateProcessW(nullptr, args, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi) &&
        GetLastError() == ERROR_INVALID_PARAMETER);
}

int Writer(const char *name, const char *text) {
  wchar_t wname[128];
  std::swprintf(wname, 128, L"%hs", name);
  HANDLE w = Queue(wname, false);
  if (!w || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
  BOOL ok = WriteMsgQueue(w, const_cast<char *>(text), DWORD(std::strlen(text) + 1), 5000, 0);
  CloseMsgQueue(w);
  return ok ? 0 : 3;
}

void ModuleFileNames() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  CHECK(n > 0 && n == wcslen(path));
  // A process identifier of nothing: a failure, not a crash.
  CHECK(GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(0x7FFFFFF0u)), path, MAX_PATH) == 0);
  // The current drive's programs come without a drive letter.
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring real = SelfPath();
  SetCurrentDirectoryW(real.substr(0, 3).c_str());
  n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  CHECK(n > 0 && path[0] == L'\\' && _wcsicmp(path, real.c_str() + 2) == 0);
  // Truncated: the buffer's size, terminated.
  wchar_t small[4];
  CHECK(GetModuleFileNameW(nullptr, small, 4) == 4 && small[3] == 0);
  SetCurrentDirectoryW(cwd);
}

void Registry() {
  HKEY key = nullptr;
  CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\GalvexWincompatTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS);
  DWORD v = 7;
  RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof v);
  RegSetValueExW(key, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"x"), 4);
  RegCloseKey(key);
  // A leading backslash and samDesired 0, as the device's callers give them.
  key = nullptr;
  CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software\\GalvexWincompatTest", 0, 0, &key) == ERROR_SUCCESS);
  DWORD got = 0, size = sizeof got, type = 0;
  CHECK(key && RegQueryValueExW(key, L"Number", nullptr, &type, reinterpret_cast<BYTE *>(&got), &size) ==
                   ERROR_SUCCESS && got == 7);
  if (key) RegCloseKey(key);
  DWORD d = 99;
  CHECK(RegistryGetDWORD(HKEY_CURRENT_USER, L"Software\\GalvexWincompatTest", L"Number", &d) == S_OK && d == 7);
  d = 99;
  CHECK(RegistryGetDWORD(HKEY_CURRENT_USER, L"Software\\GalvexWincompatTest", L"Text", &d) == E_DATATYPE_MISMATCH &&
        d == 99);
  CHECK(RegistryGetDWORD(HKEY_CURRENT_USER, L"Software\\GalvexWincompatTest", L"None", &d) ==
        HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  CHECK(RegistryGetDWORD(nullptr, L"x", L"y", &d) == E_INVALIDARG);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\GalvexWincompatTest");
}

void DebugPort() {
  wchar_t dir[MAX_PATH] = {}, file[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::swprintf(file, MAX_PATH, L"%lsgalvex-wincompat-port-%lu.txt", dir, GetCurrentProcessId());
  DeleteFileW(file);
  SetEnvironmentVariableW(L"GALVEX_DEBUG_PORT", file);
  NKDbgPrintfW(L"port %s %d\r\n", L"\x00e9t\x00e9", 42);
  SetEnvironmentVariableW(L"GALVEX_DEBUG_PORT", nullptr);
  char text[64] = {};
  HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD n = 0;
  CHECK(h != INVALID_HANDLE_VALUE && ReadFile(h, text, sizeof text - 1, &n, nullptr));
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  CHECK(std::strcmp(text, "port \xc3\xa9t\xc3\xa9 42\r\n") == 0);
  DeleteFileW(file);
}

void Camera() {
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::wstring folder = std::wstring(dir) + L"galvex-camera-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  MSGQUEUEOPTIONS o;
  std::memset(&o, 0, sizeof o);
  o.dwSize = sizeof o;
  o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  o.cbMaxMessage = sizeof(WINCOMPAT_CAMERA_REQUEST);
  o.bReadAccess = TRUE;
  HANDLE requests = CreateMsgQueue(L"" WINCOMPAT_CAMERA_REQUESTS, &o);
  o.cbMaxMessage = sizeof(WINCOMPAT_CAMERA_OUTCOME);
  o.bReadAccess = FALSE;
  HANDLE script = CreateMsgQueue(L"" WINCOMPAT_CAMERA_SCRIPT, &o);
  WINCOMPAT_CAMERA_OUTCOME cancel = {WINCOMPAT_CAMERA_CANCEL, E_FAIL};
  WINCOMPAT_CAMERA_OUTCOME fail = {WINCOMPAT_CAMERA_FAIL, E_OUTOFMEMORY};
  WriteMsgQueue(script, &cancel, sizeof cancel, 0, 0);
  WriteMsgQueue(script, &fail, sizeof fail, 0, 0);

  SHCAMERACAPTURE c;
  std::memset(&c, 0, sizeof c);
  c.cbSize = sizeof c;
  c.pszInitialDir = folder.c_str();
  CHECK(SHCameraCapture(&c) == S_FALSE);
  CHECK(SHCameraCapture(&c) == E_OUTOFMEMORY);
  // The script is empty: a picture, a real JPEG.
  CHECK(SHCameraCapture(&c) == S_OK);
  std::wstring expected = folder + L"\\IMG_0001.jpg";
  CHECK(_wcsicmp(c.szFile, expected.c_str()) == 0);
  HANDLE h = CreateFileW(c.szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  unsigned char head[4] = {};
  DWORD n = 0;
  CHECK(h != INVALID_HANDLE_VALUE && ReadFile(h, head, 4, &n, nullptr) && n == 4 && head[0] == 0xFF &&
        head[1] == 0xD8);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  c.pszDefaultFileName = L"bad\\name.jpg";
  CHECK(SHCameraCapture(&c) == E_INVALIDARG);
  c.pszDefaultFileName = nullptr;
  c.Mode = CAMERACAPTURE_MODE_VIDEOONLY;
  CHECK(SHCameraCapture(&c) == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  c.cbSize = 0;
  CHECK(SHCameraCapture(&c) == E_INVALIDARG);
  // Each call that got past the size check was reported.
  HRESULT results[6];
  int count = 0;
  WINCOMPAT_CAMERA_REQUEST r;
  DWORD flags = 0;
  while (count < 6 && ReadMsgQueue(requests, &r, sizeof r, &n, 0, &flags)) results[count++] = r.hrResult;
  CHECK(count == 5 && results[0] == S_FALSE && results[1] == E_OUTOFMEMORY && results[2] == S_OK &&
        results[3] == E_INVALIDARG);
  CloseMsgQueue(script);
  CloseMsgQueue(requests);
  DeleteFileW(expected.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--writer") == 0) return Writer(argv[2], argv[3]);
  QueueOptions();
  QueueMessages();
  QueueBetweenProcesses();
  ModuleFileNames();
  Registry();
  DebugPort();
  Camera();
  std::printf("wincompat_test: %d checks, %d failed\n", g_checks, g_failed);
  return g_failed ? 1 : 0;
}
