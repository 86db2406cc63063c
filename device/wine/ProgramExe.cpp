// ProgramExe.cpp - the entry of a device program's executable on desktop
// Windows.  tools/build-wine.sh builds one executable per program, each with
// DEVICE_PROGRAM_MAIN naming its entry (programs::CameraMain, ...).  The
// executable runs the entry registered for its own program file, so that a
// copy under another registered name runs that program, and else its own.
#include <cesim/programs.h>

#include "DevicePrograms.h"

#ifndef DEVICE_PROGRAM_MAIN
#error "DEVICE_PROGRAM_MAIN must name the program entry"
#endif

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
  programs::RegisterDevicePrograms();
  WCHAR self[MAX_PATH] = {};
  int code = 0;
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) &&
      cesim::host::RunRegisteredProgram(self, instance, cmdLine, show, &code))
    return code;
  return DEVICE_PROGRAM_MAIN(instance, cmdLine, show);
}
