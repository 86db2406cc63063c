// Programs.cpp - the process's program table and ProgramReady on Windows
// (include/cesim/programs.h).
#include <cesim/programs.h>

#include <map>

namespace cesim::host {
namespace {

// Keeps the process's table from device paths to program entries, and the named event by which a
// program tells others that it is ready. Paths go through Folded on the way in and on lookup, so
// they match whatever the case of their ASCII letters; other characters must match exactly.
std::u16string Folded(const std::u16string &s) {
  std::u16string out = s;
  for (char16_t &c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

std::map<std::u16string, ProgramMain> &Table() {
  // Built on first use, so a registration made during static initialization finds it ready.
  static std::map<std::u16string, ProgramMain> table;
  return table;
}

}  // namespace

void RegisterProgram(const std::u16string &devicePath, ProgramMain main) { Table()[Folded(devicePath)] = main; }

bool UnregisterProgram(const std::u16string &devicePath) { return Table().erase(Folded(devicePath)) != 0; }

bool IsProgramRegistered(const std::u16string &devicePath) { return Table().count(Folded(devicePath)) != 0; }

bool RunRegisteredProgram(const std::u16string &devicePath, HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd,
                          int *exitCode) {
  auto it = Table().find(Folded(devicePath));
  // An entry registered as null counts as missing; in both cases *exitCode is left alone.
  if (it == Table().end() || !it->second) return false;
  ProgramMain main = it->second;
  *exitCode = main(hInstance, lpCmdLine, nShowCmd);
  return true;
}

std::u16string ProgramReadyEventName(DWORD processId) {
  // Process 1234 gives "Local\GalvexProgramReady.1234"; the Local prefix keeps the name within the
  // login session.
  return u"Local\\GalvexProgramReady." + std::u16string(reinterpret_cast<const char16_t *>(
                                            std::to_wstring(static_cast<unsigned long>(processId)).c_str()));
}

void ProgramReady() {
  // Opens the event when a waiter has made it first, so either side may come first. It is
  // manual-reset and stays set for every later waiter.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ProgramReadyEventName(GetCurrentProcessId()).c_str());
  if (ready == nullptr) return;
  SetEvent(ready);
  // Kept open: the event lives as long as the program, for a late waiter.
}

}  // namespace cesim::host
