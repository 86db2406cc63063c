// CeSeam.h - the device seam of scenarios on the emulated device: the
// emulator's control API (taps, keys, clock, camera control, screenshots,
// programs, debug port).
#pragma once

#include <set>

#include "DeviceSeam.h"

namespace scenario {

class CeSeam : public DeviceSeam {
 public:
  // realClock: the device runs on the host's clock; waits then sleep.
  explicit CeSeam(bool realClock = false) : realClock_(realClock) {}
  bool Tap(int x, int y) override;
  bool PressKey(UINT virtualKey) override;
  void ChooseMenuItem(UINT commandId) override;
  void AdvanceClock(DWORD milliseconds) override;
  bool QueueCapture(const std::string &outcome) override;
  bool SaveScreenshot(const std::string &path) override;
  void SettlePrograms() override;
  std::string TakeDebugOutput() override;

 private:
  bool realClock_;
  std::set<DWORD> settled_;
};

}  // namespace scenario
