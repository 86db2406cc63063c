// A device with a gallery-shaped window hierarchy around a real list view:
// a frame, a pane and the list view "SysListView32" (identifier 12) with item
// records as the gallery keeps them.  Recording procedures stand for the
// gallery's own: they sit under the module's hooks and log what reaches them.
#pragma once

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "../module/ModuleDevice.h"
#include "GalleryRecord.h"

namespace gallery_test {

using galvex_test::Hex8;
using galvex_test::Utf8;

// Which of the gallery's procedures saw a message.
enum Who { kFrame = 'F', kPane = 'P', kList = 'L' };

struct Event {
  char who;
  UINT msg;
  UINT code;  // the notification code of WM_NOTIFY, else 0
  LPARAM lParam = 0;  // kept for the look, not compared
  WPARAM wParam = 0;  // the same
  bool operator==(const Event &o) const { return who == o.who && msg == o.msg && code == o.code; }
};
std::ostream &operator<<(std::ostream &os, const Event &e);

std::vector<Event> &Events();
WPARAM LastListPaintWParam();
// The recording procedures' addresses.
LONG_PTR FrameProcAddress();
LONG_PTR ListProcAddress();
// How often the camera program ran.
int CameraRuns();

class GalleryDevice : public galvex_test::ModuleDevice {
 protected:
  static constexpr const char16_t *kCameraFolder = u"\\My Documents\\My Pictures";

  void SetUp() override;
  void TearDown() override;

  // The hierarchy; the list view's text names the folder.
  void MakeGallery(const std::u16string &folder = kCameraFolder, HWND host = nullptr);
  // An item with a record holding `path` (in the alternative form when asked);
  // a null record when `withRecord` is false.
  int AddItem(const std::u16string &path, bool alternative = false, bool withRecord = true);
  void AddCameraItem();
  // An image list with one image of one colour (item images default to 0).
  void SetSolidImage(uint32_t colour);
  // The gallery's thumbnail overlays over the list view (the module's
  // "ThumbWndClass" children of the list view), and the one placed over item i.
  std::vector<HWND> Overlays();
  HWND OverlayOver(int item);
  // Paints the whole list view now.
  void PaintList();
  // The gallery's protocol: the module gets a site whose window is the list view.
  void HandOver();
  void ReleaseModule();
  // Registers and writes "\Windows\Camera.exe" as a program that reports ready.
  void InstallCamera();
  int Pump();
  POINT ItemCenterOnScreen(int index);
  std::vector<std::u16string> Lines();  // module lines of the port since the last call
  static std::u16string Line(const std::u16string &text) { return u"[A][R][pimg][Lumora]" + text + u"\n"; }
  // Recorded events of the given kinds.
  static std::vector<Event> Only(std::initializer_list<UINT> msgs);

  HWND frame_ = nullptr, pane_ = nullptr, list_ = nullptr;
  LONG_PTR controlProc_ = 0;  // the list view's class procedure
  std::vector<std::unique_ptr<pimg::GalleryItemRecord>> records_;
  std::unique_ptr<gallery::ModuleHost> host_;
  gallery::SiteWindow *site_ = nullptr;
};

}  // namespace gallery_test
