// ShellExecuteEx (shellapi.h): opens a program or a document.  Programs are
// started with CreateProcessW; documents with the program that their file type
// names under HKEY_CLASSES_ROOT.
#include "process/process_internal.h"

#include <processthreadsapi.h>
#include <shellapi.h>

#include <vector>

namespace fs = std::filesystem;

namespace cesim {
namespace {

// What hInstApp holds after a success: any value above 32.
constexpr uintptr_t kInstAppSuccess = 42;

// Each result is 32 or below, the range in which callers of the shell read hInstApp as an error.
int ShellErrorOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return SE_ERR_OOM;
    case ERROR_SHARING_VIOLATION: return SE_ERR_SHARE;
    case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
    // ERROR_BAD_EXE_FORMAT is 193 and would pass for a success above 32, so it becomes
    // ERROR_BAD_FORMAT (11).
    case ERROR_BAD_EXE_FORMAT: return ERROR_BAD_FORMAT;
    // Errors without a shell code of their own land here; Fail keeps the exact one in the last
    // error.
    default: return SE_ERR_FNF;
  }
}

// The default value of a key under HKEY_CLASSES_ROOT, as text.
bool ClassText(const std::u16string &subKey, std::u16string *out) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  // With no buffer this call gives only the type and the size in bytes; other types count as no
  // text.
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Stored text may lack its terminator, so one zeroed character is added: 10 bytes give 6
    // elements, the last staying zero.
    std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) ==
        ERROR_SUCCESS) {
      *out = std::u16string(data.data());
      // An empty default value counts as a missing one.
      ok = !out->empty();
    }
  }
  RegCloseKey(key);
  return ok;
}

// Splits an association's command into the program and its arguments, with
// the document's path put in for "%1" (or appended, quoted, when there is none).
void SplitCommand(const std::u16string &command, const std::u16string &path, std::u16string *program,
                  std::u16string *arguments) {
  size_t i = 0;
  while (i < command.size() && command[i] == u' ') ++i;
  if (i < command.size() && command[i] == u'"') {
    size_t end = command.find(u'"', i + 1);
    // Without a closing quote the program takes the whole remainder. i then ends up past the end
    // of the string, which the bounds tests below allow for, as substr would throw there.
    if (end == std::u16string::npos) end = command.size();
    *program = command.substr(i + 1, end - i - 1);
    i = end + 1;
  } else {
    size_t end = command.find(u' ', i);
    if (end == std::u16string::npos) end = command.size();
    *program = command.substr(i, end - i);
    i = end;
  }
  while (i < command.size() && command[i] == u' ') ++i;
  std::u16string rest = i < command.size() ? command.substr(i) : std::u16string();
  bool substituted = false;
  // The search resumes behind the inserted path, so a "%1" within the path itself is not replaced
  // again, which could otherwise loop forever.
  for (size_t at = rest.find(u"%1"); at != std::u16string::npos; at = rest.find(u"%1", at + path.size())) {
    rest.replace(at, 2, path);
    substituted = true;
  }
  // "-v" becomes -v "\a.txt"; with no arguments the quoted path stands alone, without the leading
  // space.
  if (!substituted) rest += (rest.empty() ? u"\"" : u" \"") + path + u"\"";
  *arguments = rest;
}

bool IsOpenVerb(LPCWSTR verb) { return verb == nullptr || *verb == 0 || EqualsNoCase(verb, u"open"); }

BOOL Fail(LPSHELLEXECUTEINFO info, DWORD err) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ShellErrorOf(err)));
  info->hProcess = nullptr;
  SetLastError(err);
  return FALSE;
}

}  // namespace
}  // namespace cesim

using namespace cesim;

extern "C" BOOL WINAPI ShellExecuteEx(LPSHELLEXECUTEINFO lpExecInfo) {
  // Fail is not used here, since it writes to a structure that may be null or of another layout.
  if (lpExecInfo == nullptr || lpExecInfo->cbSize != sizeof(SHELLEXECUTEINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SHELLEXECUTEINFO *info = lpExecInfo;
  if ((info->fMask & ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS)) != 0 ||
      info->lpIDList != nullptr || info->lpClass != nullptr || info->hkeyClass != nullptr ||
      info->lpFile == nullptr)
    return Fail(info, ERROR_INVALID_PARAMETER);

  std::u16string name(info->lpFile);
  // The size test keeps a lone quote from matching as both ends; a pair with nothing inside
  // becomes empty and fails next.
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return Fail(info, ERROR_FILE_NOT_FOUND);
  if (name.size() >= MAX_PATH) return Fail(info, ERROR_FILENAME_EXCED_RANGE);

  std::u16string path;
  DWORD err = 0;
  if (!SearchDeviceFile(name, false, &path, nullptr, &err)) return Fail(info, err);
  // A dot counts only behind the last backslash: in "\My.Docs\readme" the dot is at 3 and the
  // backslash at 8, so there is no extension.
  const size_t slash = path.find_last_of(u'\\');
  const size_t dot = path.find_last_of(u'.');
  const std::u16string extension =
      dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) ? path.substr(dot) : u"";

  std::u16string program, arguments;
  if (EqualsNoCase(extension, u".exe")) {
    if (!IsOpenVerb(info->lpVerb)) return Fail(info, ERROR_NO_ASSOCIATION);
    program = path;
    arguments = ToU16(info->lpParameters);
  } else {
    std::u16string type, command;
    const std::u16string verb = IsOpenVerb(info->lpVerb) ? u"open" : ToU16(info->lpVerb);
    // Two lookups in order: the extension's key names the type, then the type's key holds the
    // verb's command, as in ".txt" to "txtfile" to "txtfile\Shell\open\Command".
    if (extension.empty() || !ClassText(extension, &type) ||
        !ClassText(type + u"\\Shell\\" + verb + u"\\Command", &command))
      return Fail(info, ERROR_NO_ASSOCIATION);
    SplitCommand(command, path, &program, &arguments);
    // A command of only spaces or an empty pair of quotes leaves no program to start.
    if (program.empty()) return Fail(info, ERROR_NO_ASSOCIATION);
  }

  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), arguments.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &pi))
    return Fail(info, GetLastError());
  info->hInstApp = reinterpret_cast<HINSTANCE>(kInstAppSuccess);
  info->hProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? pi.hProcess : nullptr;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
