// The window manager's part of the device's boot, shutdown and the end of a
// process.
#include "wm/wm.h"

#include "gdi/gdi.h"

namespace cesim::wm {

namespace {

void OnBoot() {
  Lock lk(WmMutex());
  ResetScreenLocked();
  HoldSystemDialogNameLocked();
}

void OnShutdown() {
  Lock lk(WmMutex());
  FreeWindowsLocked(0, true);
  ResetClasses();
  ResetQueuesLocked();
  ResetMenusLocked();
  gdi::ResetObjectsLocked();
}

void OnProcessEnd(DWORD processId) {
  Lock lk(WmMutex());
  FreeWindowsLocked(processId, false);
  RemoveProcessClassesLocked(processId);
  FreeProcessMenusLocked(processId);
  // Its windows are gone; what it drew with goes too.
  gdi::FreeProcessObjectsLocked(processId);
}

struct Registration {
  Registration() {
    RegisterDeviceHooks(DeviceHooks{&OnBoot, &OnShutdown});
    RegisterProcessEndHook(&OnProcessEnd);
  }
};
Registration g_registration;

}  // namespace

}  // namespace cesim::wm
