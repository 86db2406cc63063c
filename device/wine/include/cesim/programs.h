// cesim/programs.h, the desktop Windows form: the device's programs as real
// processes.
//
// On the emulated device a program file runs the entry registered for it.  On
// Windows every program is its own executable (tools/build-wine.sh builds one
// per program, each with its entry); the table below is the process's own: an
// executable registers the device's programs and runs the one registered
// under its own program file (RunRegisteredProgram), so that a copy of a
// program under another name runs the entry the copy was registered for.
// ProgramReady tells whoever started the program that it has set itself up:
// it signals the named event "Local\GalvexProgramReady.PID", which the
// Windows scenario player waits on.
#pragma once

#include <functional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::host {

using ProgramMain = std::function<int(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd)>;

void RegisterProgram(const std::u16string &devicePath, ProgramMain main);
bool UnregisterProgram(const std::u16string &devicePath);
bool IsProgramRegistered(const std::u16string &devicePath);
// Runs the entry registered for devicePath (letter case ignored); false when
// none is.
bool RunRegisteredProgram(const std::u16string &devicePath, HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd,
                          int *exitCode);

void ProgramReady();
// The name of the event ProgramReady signals for a process.
std::u16string ProgramReadyEventName(DWORD processId);

}  // namespace cesim::host
