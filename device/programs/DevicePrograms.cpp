// DevicePrograms.cpp - names of the device's programs and their registration.
#include "DevicePrograms.h"

#include <cesim/programs.h>

namespace programs {

// Defines the program paths and window class names that the programs share, and ties each path to
// its entry function in the cesim registry. Registration and removal both work from these
// constants, with the picker hosts kept in an array so that one loop covers them all.
const char16_t kCameraProgram[] = u"\\Windows\\Camera.exe";
const char16_t kGifPlayerProgram[] = u"\\Windows\\GifPlayer.exe";
const char16_t kGwesProgram[] = u"\\windows\\gwes.exe";
const char16_t *const kPickerHostPrograms[] = {
    u"\\windows\\poutlook.exe",
    u"\\Windows\\QuickDial.exe",
    u"\\Windows\\Circlefolk.exe",
    u"\\Windows\\Norva_HDlg.exe",
};
// The size can be computed only where the array's bound is visible; the header declares it without
// one, so other files need this constant.
const size_t kPickerHostProgramCount = sizeof kPickerHostPrograms / sizeof kPickerHostPrograms[0];

const char16_t kCameraClass[] = u"CameraAppWnd";
const char16_t kGifPlayerClass[] = u"GifPlayerWnd";
const char16_t kGwesHostClass[] = u"GwesDialogHost";
const char16_t kPickerHostClass[] = u"PickerHostMain";
const char16_t kFilePickerClass[] = u"FILEPICKER";
const char16_t kContactChooserClass[] = u"MSContactChooser";
const char16_t kStepmarkClass[] = u"NorvaStepmarkClass";
const char16_t kCardClass[] = u"CONTACTS_SUMMARY_CARD";
const char16_t kDialogClass[] = u"Dialog";

void RegisterDevicePrograms() {
  cesim::host::RegisterProgram(kCameraProgram, CameraMain);
  cesim::host::RegisterProgram(kGifPlayerProgram, GifPlayerMain);
  cesim::host::RegisterProgram(kGwesProgram, GwesMain);
  for (size_t i = 0; i < kPickerHostProgramCount; ++i) RegisterPickerHost(kPickerHostPrograms[i]);
}

void UnregisterDevicePrograms() {
  // Removal follows DeviceProgramPaths, so a program added to RegisterDevicePrograms must be
  // listed there too or it stays registered. Hosts added separately through RegisterPickerHost are
  // not in that list.
  for (const std::u16string &p : DeviceProgramPaths()) cesim::host::UnregisterProgram(p);
}

void RegisterPickerHost(const std::u16string &devicePath) {
  cesim::host::RegisterProgram(devicePath, PickerHostMain);
}

std::vector<std::u16string> DeviceProgramPaths() {
  std::vector<std::u16string> out = {kCameraProgram, kGifPlayerProgram, kGwesProgram};
  for (size_t i = 0; i < kPickerHostProgramCount; ++i) out.push_back(kPickerHostPrograms[i]);
  return out;
}

}  // namespace programs
