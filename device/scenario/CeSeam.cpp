// CeSeam.cpp - scenarios' device acts through the emulator's control API.
#include "CeSeam.h"

#include "PngFile.h"
#include "Scenario.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include <cesim/camera.h>
#include <cesim/host.h>
#include <cesim/programs.h>
#include <cesim/screen.h>

namespace scenario {

namespace {

// Joins surrogate pairs into one code point and writes one to four bytes for each. A surrogate
// without its partner has no valid UTF-8 form and becomes U+FFFD.
std::string Utf8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D801 DC37 gives 0x10000 + 0x400 + 0x37 = U+10437; the second half is skipped because it is
      // used up.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then twice 6 bits.
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool CeSeam::Tap(int x, int y) { return cesim::host::Tap(x, y); }

bool CeSeam::PenDown(int x, int y) { return cesim::host::PenDown(x, y); }
bool CeSeam::PenMove(int x, int y) { return cesim::host::PenMove(x, y); }
bool CeSeam::PenUp(int x, int y) { return cesim::host::PenUp(x, y); }

bool CeSeam::PressKey(UINT virtualKey) { return cesim::host::PressKey(virtualKey); }

void CeSeam::ChooseMenuItem(UINT commandId) { cesim::host::ChooseMenuItem(commandId); }

void CeSeam::AdvanceClock(DWORD milliseconds) {
  // On the host's clock device time passes by itself, so waiting is enough; otherwise the emulated
  // clock has to be moved.
  if (realClock_) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  else cesim::host::AdvanceClock(milliseconds);
}

bool CeSeam::QueueCapture(const std::string &outcome) {
  namespace cam = cesim::host::camera;
  if (outcome == "picture") cam::QueueOutcome(cam::Outcome::Picture);
  else if (outcome == "cancel") cam::QueueOutcome(cam::Outcome::Cancel);
  else if (outcome == "fail") cam::QueueOutcome(cam::Outcome::Fail);
  else return false;
  return true;
}

bool CeSeam::SaveScreenshot(const std::string &path) { return cesim::host::SaveScreenPng(path); }

bool CeSeam::ReadScreen(Picture *out) {
  cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  out->width = d.width;
  out->height = d.height;
  out->pixels = cesim::host::ScreenPixels();
  return out->pixels.size() == size_t(d.width) * size_t(d.height);
}

bool CeSeam::ReadPicture(const std::string &path, Picture *out, std::string *error) {
  return ReadPng(path, out, error);
}

bool CeSeam::WritePicture(const std::string &path, const Picture &picture, std::string *error) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return WritePng(path, picture, error);
}

void CeSeam::SettlePrograms() {
  for (DWORD pid : cesim::host::RunningPrograms()) {
    // A program is waited for once. One that ran into the timeout is marked as well, so later
    // calls do not spend the 5 seconds on it again.
    if (settled_.count(pid)) continue;
    // A program that does not report ready within 5 s is left to itself.
    cesim::host::WaitForProgramReady(pid, 5000);
    settled_.insert(pid);
  }
}

void CeSeam::TakeClock() {
  if (!realClock_) cesim::host::DriveClock(true);
}

bool CeSeam::ProgramsIdle() { return cesim::host::ProgramsIdle(); }

bool CeSeam::ProgramsIdleOrWaitingForGallery() { return cesim::host::ProgramsIdleOrWaitingForMe(); }

// Takes the recorded requests out of the emulator and turns each into a line in CaptureLine's
// format.
std::string CeSeam::TakeCaptures() {
  std::string out;
  for (const cesim::host::camera::Request &r : cesim::host::camera::TakeRequests()) {
    out += CaptureLine(static_cast<unsigned long>(r.mode), static_cast<unsigned long>(r.stillQuality),
                       static_cast<unsigned long>(r.result), r.hasInitialDir, Utf8(r.initialDir), Utf8(r.file));
  }
  return out;
}

std::string CeSeam::LastMenu() {
  std::string out = "scenario: menu";
  // A blank before the first item and a comma before later ones: "scenario: menu Open 5, Delete 7
  // (grayed)". Separators are left out, so they add no comma.
  const char *sep = " ";
  for (const cesim::host::MenuItemView &it : cesim::host::LastOpenedMenu()) {
    if (it.separator) continue;
    out += sep + Utf8(it.text) + " " + std::to_string(it.id) + (it.grayed ? " (grayed)" : "");
    sep = ", ";
  }
  return out + "\n";
}

bool CeSeam::AddPickerHost(const std::string &devicePath) {
  return addPickerHost && addPickerHost(Widen(devicePath));
}

std::string CeSeam::TakeDebugOutput() {
  std::string out;
  for (const std::u16string &s : cesim::host::TakeDebugOutput()) out += Utf8(s);
  return out;
}

}  // namespace scenario
