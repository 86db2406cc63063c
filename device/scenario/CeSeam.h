// CeSeam.h - the device seam of scenarios on the emulated device: the
// emulator's control API (taps, keys, clock, camera control, screenshots,
// programs, debug port).
#pragma once

#include <functional>
#include <set>
#include <string>

#include "DeviceSeam.h"

namespace scenario {

class CeSeam : public DeviceSeam {
 public:
  // realClock: the device runs on the host's clock; waits then sleep.
  explicit CeSeam(bool realClock = false) : realClock_(realClock) {}
  bool Tap(int x, int y) override;
  bool PenDown(int x, int y) override;
  bool PenMove(int x, int y) override;
  bool PenUp(int x, int y) override;
  bool PressKey(UINT virtualKey) override;
  void ChooseMenuItem(UINT commandId) override;
  void AdvanceClock(DWORD milliseconds) override;
  bool QueueCapture(const std::string &outcome) override;
  bool SaveScreenshot(const std::string &path) override;
  bool ReadScreen(Picture *out) override;
  bool ReadPicture(const std::string &path, Picture *out, std::string *error) override;
  bool WritePicture(const std::string &path, const Picture &picture, std::string *error) override;
  void SettlePrograms() override;
  void TakeClock() override;
  bool ProgramsIdle() override;
  bool ProgramsIdleOrWaitingForGallery() override;
  bool PaintsWhenProgramsIdle() override { return true; }
  std::string TakeDebugOutput() override;
  std::string TakeCaptures() override;
  bool AddPickerHost(const std::string &devicePath) override;
  std::string LastMenu() override;
  // How AddPickerHost registers a program (the device's programs know how).
  std::function<bool(const std::u16string &devicePath)> addPickerHost;

 private:
  bool realClock_;
  std::set<DWORD> settled_;
};

}  // namespace scenario
