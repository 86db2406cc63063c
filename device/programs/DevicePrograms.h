// DevicePrograms.h - the device's own programs besides the gallery: the camera
// application, the GIF player, the window manager's process with its system
// dialogs, and the programs that host picture pickers.
//
// Each program is a function in the form of WinMain, written against the
// platform's API (plus the program registry's ProgramReady seam).  They run
// once registered (RegisterDevicePrograms) and their program files are in the
// device folder (the device image has them; see DeviceProgramPaths).
#pragma once

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace programs {

// Program files.
extern const char16_t kCameraProgram[];     // "\Windows\Camera.exe"
extern const char16_t kGifPlayerProgram[];  // "\Windows\GifPlayer.exe"
extern const char16_t kGwesProgram[];       // "\windows\gwes.exe"
// The picture-picker hosts that the device has (each runs PickerHostMain).
extern const char16_t *const kPickerHostPrograms[];
extern const size_t kPickerHostProgramCount;

// Window classes and commands of the programs.
extern const char16_t kCameraClass[];        // "CameraAppWnd", window text "Camera"
extern const char16_t kGifPlayerClass[];     // "GifPlayerWnd", window text: the file's path
extern const char16_t kGwesHostClass[];      // "GwesDialogHost", hidden
extern const char16_t kPickerHostClass[];    // "PickerHostMain"
extern const char16_t kFilePickerClass[];    // "FILEPICKER"
extern const char16_t kContactChooserClass[];  // "MSContactChooser"
extern const char16_t kStepmarkClass[];      // "NorvaStepmarkClass"
extern const char16_t kCardClass[];          // "CONTACTS_SUMMARY_CARD"
// "Dialog": the dialogs of the programs, also the contact card's top-level
// window and the pane inside it (the card is Dialog > Dialog > card).
extern const char16_t kDialogClass[];

// WM_COMMAND identifiers of a picker host's main window (also what its command
// line options do at start, see PickerHostMain).
constexpr WORD kCmdOpenPicker = 101;        // "/picker [FOLDER]"
constexpr WORD kCmdOpenChooser = 102;       // "/chooser": the picker inside the contact chooser
constexpr WORD kCmdOpenStepmark = 103;      // "/stepmark": the picker inside the Stepmark window
constexpr WORD kCmdShowCard = 104;          // "/card": a contact summary card
constexpr WORD kCmdShowDialog = 105;        // "/dialog": an OK dialog
constexpr WORD kCmdClosePicker = 106;       // closes the picker (and its container)

// WM_COPYDATA dwData of a request to the window manager's dialog host: open a
// system dialog.  lpData: a GwesDialogRequest.
constexpr ULONG_PTR kGwesOpenDialog = 0x47570001;
struct GwesDialogRequest {
  uint64_t owner;       // the owner window's handle value (0: none)
  WCHAR text[128];      // the dialog's text, terminated
};

// The programs' entries.
//  Camera.exe: shows the camera's viewfinder in a top-level window; a tap or
//    the action key takes a picture (SHCameraCapture into the pictures
//    folder); Escape or IDOK closes.  A second start brings the first to the
//    front and ends.
//  GifPlayer.exe: command line: the GIF's path (quotes allowed).  Shows it,
//    animated, in a top-level window whose text is the path; a tap, Escape or
//    IDOK closes.  Exit code 1 when the file cannot be read as a GIF.
//  gwes.exe: the window manager's process; command line "/dialog OWNER [TEXT]"
//    (OWNER a window handle in hex, 0 for none) opens a system dialog of class
//    "Dialog" owned by that window.  A second start hands its request to the
//    first and ends.
//  picker hosts: a main window; options "/picker [FOLDER]", "/chooser",
//    "/stepmark", "/card", "/dialog" (in any combination) open those windows
//    at start, as the commands above do later.
int CameraMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd);
int GifPlayerMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd);
int GwesMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd);
int PickerHostMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd);

// A top-level window of class "Dialog" owned by `owner` (may be NULL) showing
// `text` with an OK button; it closes on IDOK or IDCANCEL, whatever the
// notification code.  NULL (with the last error) when it cannot be made, for
// instance when the process already has another class named "Dialog" in any
// letter case (ERROR_CLASS_ALREADY_EXISTS).
HWND CreateOkDialog(HINSTANCE hInstance, HWND owner, LPCWSTR text);
// A child window of class "Dialog" (a dialog used as a pane of another) that
// fills `area` of `parent`.
HWND CreateDialogPane(HINSTANCE hInstance, HWND parent, const RECT &area);

// Registers the programs above under their program files (cesim/programs.h).
void RegisterDevicePrograms();
void UnregisterDevicePrograms();
// Registers the picker host under another program file, for a program that a
// scenario names.
void RegisterPickerHost(const std::u16string &devicePath);
// Every program file of the device's own programs (the image writes them).
std::vector<std::u16string> DeviceProgramPaths();

}  // namespace programs
