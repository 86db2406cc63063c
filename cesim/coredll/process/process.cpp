// CreateProcessW and GetExitCodeProcess (processthreadsapi.h): finding the
// program file by the platform's rules and starting the program registered for
// it (programs.cpp).
#include "process/process_internal.h"

#include <processthreadsapi.h>

#include "files/files_internal.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace cesim {

// Starts device programs and reports their exit codes. CreateProcessW turns a name into a host
// file with SearchDeviceFile, spells that file as a device path with StoredDevicePath, and goes on
// only if the file has the PE signatures and the registry knows the path. The process is made
// after these checks, so a failure in them leaves nothing to undo. Process and thread ids double
// as handles, so GetExitCodeProcess turns the handle back into an id, then asks the registry and
// after it the process table.
std::u16string StoredDevicePath(const fs::path &host) {
  fs::path rel = host.lexically_relative(DeviceRoot());
  std::u16string out;
  for (const auto &part : rel) {
    std::string s = part.string();
    // The device root itself comes out as "." and adds nothing, which leaves the bare "\" returned
    // below. Windows/app.exe under the root becomes "\Windows\app.exe".
    if (s.empty() || s == ".") continue;
    out += u'\\';
    out += Utf8ToUtf16(s);
  }
  return out.empty() ? u"\\" : out;
}

// A PE file: "MZ", then the "PE\0\0" signature where the DOS header points.
bool IsProgramFile(const fs::path &host) {
  std::ifstream in(host, std::ios::binary);
  // A file shorter than the 64-byte DOS header fails the read and is no program.
  unsigned char dos[64];
  if (!in.read(reinterpret_cast<char *>(dos), sizeof dos)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return false;
  // Bytes 60 to 63 hold the offset, low byte first: 80 00 00 00 (hex) gives 128. The top byte is
  // widened before its shift, since 0x80 or more would not fit a signed int.
  uint32_t lfanew = dos[60] | (dos[61] << 8) | (dos[62] << 16) | (static_cast<uint32_t>(dos[63]) << 24);
  unsigned char sig[4];
  if (!in.seekg(lfanew) || !in.read(reinterpret_cast<char *>(sig), sizeof sig)) return false;
  return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0;
}

namespace {

// The folders of HKEY_LOCAL_MACHINE\Loader "SystemPath" (REG_MULTI_SZ).
std::vector<std::u16string> SystemPath() {
  std::vector<std::u16string> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Loader", 0, 0, &key) != ERROR_SUCCESS) return out;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, u"SystemPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size >= sizeof(WCHAR)) {
    // The extra zero element ends the last folder even if the stored value lacks its terminator,
    // as the loop below stores an item only on reaching a zero.
    std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, u"SystemPath", nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) ==
        ERROR_SUCCESS) {
      std::u16string item;
      for (WCHAR c : data) {
        if (c != 0) {
          item += c;
        } else if (!item.empty()) {
          out.push_back(item);
          item.clear();
        }
      }
    }
  }
  RegCloseKey(key);
  return out;
}

bool IsFile(const fs::path &host) {
  // With an error code the check does not throw; a file that cannot be examined counts as absent.
  std::error_code ec;
  return fs::is_regular_file(host, ec);
}

}  // namespace

// *host is written only on success.
bool SearchDeviceFile(const std::u16string &name, bool addExe, fs::path *host, DWORD *err) {
  const size_t cut = name.find_last_of(u"\\/");
  if (cut != std::u16string::npos) {
    // A folder is given: that file and nothing else, no extension added.
    fs::path p;
    if (!ResolveFilePath(name.c_str(), &p, err)) return false;
    if (IsFile(p)) {
      *host = p;
      return true;
    }
    *err = MissingError(p);
    return false;
  }
  std::u16string file = name;
  // "calc" becomes "calc.exe", "calc." becomes "calc", and "calc.dll" stays as it is.
  if (addExe) {
    if (!file.empty() && file.back() == u'.')
      file.pop_back();
    else if (file.find(u'.') == std::u16string::npos)
      file += u".exe";
  }
  // The order decides which of two files with the same name wins. The empty entry is the root,
  // since a "\" is put before the file name.
  std::vector<std::u16string> folders = {u"\\Windows", u""};
  for (const std::u16string &f : SystemPath()) folders.push_back(f);
  for (std::u16string folder : folders) {
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    std::u16string candidate = folder + u"\\" + file;
    fs::path p;
    // An error in one folder is dropped so that the search goes on; a bare name found nowhere
    // gives ERROR_FILE_NOT_FOUND.
    DWORD e = 0;
    if (ResolveFilePath(candidate.c_str(), &p, &e) && IsFile(p)) {
      *host = p;
      return true;
    }
  }
  *err = ERROR_FILE_NOT_FOUND;
  return false;
}

}  // namespace cesim

using namespace cesim;

extern "C" BOOL WINAPI CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES psaProcess,
                                      LPSECURITY_ATTRIBUTES psaThread, BOOL fInheritHandles, DWORD fdwCreate,
                                      LPVOID pvEnvironment, LPWSTR pszCurDir, LPSTARTUPINFOW psiStartInfo,
                                      LPPROCESS_INFORMATION pProcInfo) {
  if (pszImageName == nullptr || *pszImageName == 0 || psaProcess || psaThread || fInheritHandles ||
      pvEnvironment || pszCurDir || psiStartInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fdwCreate & ~static_cast<DWORD>(CREATE_NEW_CONSOLE | INHERIT_CALLER_PRIORITY)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const std::u16string name(pszImageName);
  // The length leaves out the terminator, so 259 characters is the longest name accepted.
  if (name.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  fs::path host;
  DWORD err = 0;
  if (!SearchDeviceFile(name, true, &host, &err)) {
    SetLastError(err);
    return FALSE;
  }
  // Built from the file that was found, not from the caller's spelling, so "calc" and
  // "\Windows\calc.exe" reach the same registration when they find the same file.
  const std::u16string programPath = StoredDevicePath(host);
  if (!IsProgramFile(host) || !programs::IsRegistered(programPath)) {
    if (IsProgramFile(host))
      std::fprintf(stderr, "cesim: CreateProcessW(%s): no program is registered for this file\n",
                   Utf16ToUtf8(programPath).c_str());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  const std::u16string commandLine = ToU16(pszCmdLine);
  Process *process = NewProcess(programPath, commandLine);
  if (process == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The id is copied first because a short program can return and end its process before Start
  // comes back; the pointer is not used after this.
  const DWORD processId = process->id;
  const DWORD threadId = programs::Start(processId, programPath, commandLine);
  if (threadId == 0) {
    // The program was unregistered meanwhile.
    EndProcess(processId);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  if (pProcInfo) {
    pProcInfo->hProcess = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(processId));
    pProcInfo->hThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(threadId));
    pProcInfo->dwProcessId = processId;
    pProcInfo->dwThreadId = threadId;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hProcess);
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A handle can be wider than an id. Without the upper bound 0x100000005 would be cut to 5 and
  // name another process.
  if (v == 0 || v > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD id = static_cast<DWORD>(v);
  DWORD code = 0;
  // The registry keeps a program's record after its process has ended, until the device shuts
  // down, so it is asked before the process table.
  if (programs::ExitCode(id, &code)) {
    *lpExitCode = code;
    return TRUE;
  }
  // A process that runs no program of ours (one a host created) is active
  // while it lives.
  if (FindProcess(id)) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
