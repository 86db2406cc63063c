// The gallery stand-in on a test device with the module handed its list view,
// and recorders under the module's hooks: the gallery's frame, pane and detail
// view procedures log what reaches them, with the camera-disable switch as it
// was at that moment.  Stand-ins for the camera application and the GIF
// player record their starts; a reader of the automation channel takes the
// records the module writes.
#pragma once

#include <msgqueue.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Gallery.h"
#include "ModuleDevice.h"

namespace frame_test {

using galvex_test::Utf8;

constexpr UINT kPixCameraDone = WM_USER + 100;     // 1124
constexpr UINT kDetailCameraDone = WM_USER + 101;  // 1125
constexpr const char16_t *kOemKey = u"Software\\Microsoft\\Pictures\\Camera\\OEM";
constexpr const char16_t *kPictures = u"\\My Documents\\My Pictures";

// What reached one of the gallery's procedures.
struct Seen {
  char who;                         // 'F' frame, 'P' pane, 'D' detail view
  UINT msg;
  WPARAM wParam;
  std::optional<DWORD> disableCamera;  // "DisableCamera" at that moment
  int item = 0;                        // WM_NOTIFY: code, item and action point
  UINT code = 0;
  POINT action = {0, 0};
  UINT_PTR idFrom = 0;
};
std::ostream &operator<<(std::ostream &os, const Seen &s);

// One record of the automation channel.
struct State {
  std::u16string name;
  bool text = false;
  int number = 0;
  std::u16string value;
  bool operator==(const State &o) const {
    return name == o.name && text == o.text && (text ? value == o.value : number == o.number);
  }
};
std::ostream &operator<<(std::ostream &os, const State &s);
inline State Int(const std::u16string &name, int n) { return State{name, false, n, u""}; }
// The states without those the list's thumbnail overlays publish when they
// first see an item ("GetVideoThumbnail", "IsAnimatedGifFile").
inline std::vector<State> WithoutOverlayStates(std::vector<State> states) {
  std::vector<State> out;
  for (State &s : states)
    if (s.name != u"GetVideoThumbnail" && s.name != u"IsAnimatedGifFile") out.push_back(std::move(s));
  return out;
}
inline State Text(const std::u16string &name, const std::u16string &v) { return State{name, true, 0, v}; }

class FrameDevice : public galvex_test::ModuleDevice {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the gallery (in `host` when given) on a folder, puts the recorders
  // under it and hands the module the list view.
  void Open(const std::u16string &folder = u"", HWND host = nullptr);
  // Turns the automation channel on; before Open.
  void EnableAutomation();
  std::vector<State> TakeStates();
  // Puts the recorder under the detail view (before the module hooks it).
  void RecordDetailView();
  // Lets `ms` of device time pass in steps of 10 ms, handling what comes due.
  void Wait(DWORD ms);
  int Pump();
  void Select(int index);
  int IndexOf(const std::u16string &name) const;
  std::vector<Seen> Only(char who, UINT msg) const;
  std::vector<std::u16string> Lines();  // module lines since the last call
  static std::u16string Line(const std::u16string &text) { return u"[A][R][pimg][Lumora]" + text + u"\n"; }
  static bool Has(const std::vector<std::u16string> &lines, const std::u16string &text);
  // The path of a picture of the device image.
  static std::u16string Picture(const std::u16string &name) { return std::u16string(kPictures) + u"\\" + name; }

  // The stand-ins' starts: the command lines they were given.
  static std::vector<std::u16string> GifPlayerRuns();
  static int CameraRuns();
  void RemoveGifPlayer();

  pimg::Gallery gallery_;
  std::unique_ptr<gallery::ModuleHost> host_;
  gallery::SiteWindow *site_ = nullptr;
  HANDLE reader_ = nullptr;
};

std::vector<Seen> &SeenLog();
LONG_PTR DetailRecorderAddress();

}  // namespace frame_test
