// cesim/programs.h - the device's programs, for hosts and tests.
//
// Not a platform header.  The emulated device runs no ARM code: a program file
// of the device folder ("\Windows\Camera.exe") is a small PE file, and what the
// program does is a host function registered here under the program file's
// device path.  CreateProcessW (and ShellExecuteEx, which uses it) creates a
// device process for the file and runs the registered function on a new host
// thread that acts as that process.  When the function returns, its result is
// the process's exit code and the process ends (its windows, queues and
// modules go with it).
//
// Registrations outlive boots: register once, boot as often as needed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::host {

// The entry of a device program, in the form of WinMain: the program's module
// handle (on the device it is the process id), the command line (arguments
// only, never null, may be empty), and the show command (SW_SHOW).
using ProgramMain = std::function<int(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd)>;

// Registers (or replaces) the program for a device path; the path is compared
// without regard to letter case.  The file itself must exist in the device
// folder for CreateProcessW to run it: a PE file (tools/mkpe writes one).
void RegisterProgram(const std::u16string &devicePath, ProgramMain main);
bool UnregisterProgram(const std::u16string &devicePath);
bool IsProgramRegistered(const std::u16string &devicePath);

// ---- seam for programs -----------------------------------------------------------
// Called by a program (on its own thread) once it has set itself up, e.g. after
// it created and showed its main window.  Lets hosts wait for that moment.
void ProgramReady();

// ---- running programs ---------------------------------------------------------------
// Ids of the processes whose programs are still running, in start order.
std::vector<DWORD> RunningPrograms();
// Waits (real time, up to timeoutMs; INFINITE allowed) until the program of the
// process has called ProgramReady or has returned.  True when it is ready.
bool WaitForProgramReady(DWORD processId, DWORD timeoutMs);
// Waits until the program of the process has returned; true when it has (with
// its exit code in *exitCode when given).  False for a timeout or an id that no
// program ran as.
bool WaitForProgramExit(DWORD processId, DWORD timeoutMs, DWORD *exitCode = nullptr);
// Asks every running program to stop (WM_QUIT is posted to its thread) and
// waits up to timeoutMs for all of them to return.  True when none is left.
// Shutdown does this too, before the device goes down.
bool StopPrograms(DWORD timeoutMs);
// True when every running program's thread waits for messages (GetMessageW,
// WaitMessage, or the answer to a SendMessageW) with nothing to handle: no
// message it would take, no timer due on the device clock.  A thread found
// waiting for a timer that is due is woken.  Hosts call it in a loop with
// their own message handling to let the programs run until they are idle.
// A program that has not run yet, waiting for the thread that started it to
// wait (CreateProcessW), is not idle; the caller waits for the programs, so
// the programs that it started run from here on.
bool ProgramsIdle();
// The same, but the programs that the calling thread started and that wait
// for it to wait count as idle, and none of them is let run: whether the
// caller may go on with its own work (paint, say) before another program
// runs or while the others are idle.
bool ProgramsIdleOrWaitingForMe();

}  // namespace cesim::host
