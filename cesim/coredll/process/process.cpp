// CreateProcessW and GetExitCodeProcess (processthreadsapi.h): finding the
// program file by the platform's rules and starting the program registered for
// it (programs.cpp).
#include "process/process_internal.h"

#include <processthreadsapi.h>

#include "files/files_internal.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace cesim {

// A PE file: "MZ", then the "PE\0\0" signature where the DOS header points.
bool IsProgramFile(int fd) {
  // Reading by offset with pread leaves the descriptor's position where it was. A file shorter
  // than 64 bytes, or an offset past its end, gives a short read and so counts as no program.
  unsigned char dos[64];
  if (::pread(fd, dos, sizeof dos, 0) != static_cast<ssize_t>(sizeof dos)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return false;
  // The offset is stored low byte first: 80 00 00 00 (hex) at 60 to 63 gives 0x80, so the
  // signature is read from byte 128. The cast keeps a high top byte from being shifted into the
  // sign bit of an int.
  uint32_t lfanew = dos[60] | (dos[61] << 8) | (dos[62] << 16) | (static_cast<uint32_t>(dos[63]) << 24);
  unsigned char sig[4];
  if (::pread(fd, sig, sizeof sig, static_cast<off_t>(lfanew)) != static_cast<ssize_t>(sizeof sig)) return false;
  return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0;
}

namespace {

// The folders of HKEY_LOCAL_MACHINE\Loader "SystemPath" (REG_MULTI_SZ).
std::vector<std::u16string> SystemPath() {
  std::vector<std::u16string> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Loader", 0, 0, &key) != ERROR_SUCCESS) return out;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes.
  if (RegQueryValueExW(key, u"SystemPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size >= sizeof(WCHAR)) {
    // One extra zero element ends the last string even if the stored data lacks its terminator: 10
    // bytes give 6 elements.
    std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, u"SystemPath", nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) ==
        ERROR_SUCCESS) {
      std::u16string item;
      // Each zero ends an item and empty items are dropped, so the closing double zero adds
      // nothing.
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

// Opens a candidate program file as every device file is opened; a folder
// there counts as missing.
int OpenCandidate(const std::u16string &path, std::u16string *devicePath, DWORD *err) {
  DevicePath dp;
  int fd = OpenDeviceFileForReading(path.c_str(), &dp, nullptr, err);
  if (fd >= 0) {
    *devicePath = StoredSpelling(dp);
    return fd;
  }
  if (*err == ERROR_ACCESS_DENIED) {
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it is ruled out before
    // that bit is tested.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *err = ERROR_FILE_NOT_FOUND;
  }
  return -1;
}

}  // namespace

bool SearchDeviceFile(const std::u16string &name, bool addExe, std::u16string *devicePath, int *fd, DWORD *err) {
  // Either hands the descriptor to the caller or closes it when only the path was asked for.
  auto found = [&](int file) {
    if (fd) *fd = file;
    else ::close(file);
    return true;
  };
  const size_t cut = name.find_last_of(u"\\/");
  if (cut != std::u16string::npos) {
    // A folder is given: that file and nothing else, no extension added.
    int file = OpenCandidate(name, devicePath, err);
    return file >= 0 && found(file);
  }
  std::u16string file = name;
  // "calc" becomes "calc.exe", "calc." becomes "calc", and "calc.exe" stays as it is.
  if (addExe) {
    if (!file.empty() && file.back() == u'.')
      file.pop_back();
    else if (file.find(u'.') == std::u16string::npos)
      file += u".exe";
  }
  std::vector<std::u16string> folders = {u"\\Windows", u""};
  for (const std::u16string &f : SystemPath()) folders.push_back(f);
  // Iterates over copies because trailing separators are trimmed. The empty string is the root: ""
  // and "\" both lead to "\calc.exe".
  for (std::u16string folder : folders) {
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    // The error of a single folder is dropped, so a denied file in one does not stop the search in
    // the next.
    DWORD e = 0;
    int opened = OpenCandidate(folder + u"\\" + file, devicePath, &e);
    if (opened >= 0) return found(opened);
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
  // The program comes from the image name alone; it is not taken from the command line when the
  // name is missing.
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
  // MAX_PATH (260) counts the terminator, so 259 characters is the longest name accepted.
  if (name.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::u16string programPath;
  int file = -1;
  DWORD err = 0;
  if (!SearchDeviceFile(name, true, &programPath, &file, &err)) {
    SetLastError(err);
    return FALSE;
  }
  const bool isProgram = IsProgramFile(file);
  ::close(file);
  if (!isProgram || !programs::IsRegistered(programPath)) {
    if (isProgram)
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
  // Only the id is used from here on, since the program's thread ends the process itself when its
  // main function returns.
  const DWORD processId = process->id;
  // Returns once the new thread has its queue and id; its main function is still held until this
  // thread waits or the hold limit passes.
  const DWORD threadId = programs::Start(processId, programPath, commandLine);
  if (threadId == 0) {
    // The program was unregistered meanwhile.
    EndProcess(processId);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  if (pProcInfo) {
    // The handles are the ids themselves, which is what GetExitCodeProcess relies on.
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
  // Without the upper bound the cast below would cut 0x100000001 down to 1 and answer for another
  // process.
  if (v == 0 || v > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD id = static_cast<DWORD>(v);
  DWORD code = 0;
  // Asked first because the program's record outlasts its process, so the exit code can still be
  // read after the end.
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
