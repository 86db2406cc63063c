// Gallery.h - the gallery stand-in of the emulated device ("\windows\pimg.exe").
//
// Windows, as the plug-in relies on them:
//   frame       top-level window (class "PimgFrame") that receives the
//               gallery's commands; a title bar above and two soft keys below
//   pane        child of the frame (class "PimgPane"), the list view's parent,
//               which receives the list view's notifications
//   list view   "SysListView32", control identifier 12, child of the pane; its
//               window text is the folder shown, by its path (so that the
//               plug-in can tell the folder from its items' paths); the
//               camera item first, then one item per picture, video and GIF
//               of the folder, each item's lParam a GalleryItemRecord
// The camera item stands first in every folder.  A tap on it that reaches the
// gallery (the plug-in takes it in folders whose path it can read whole from
// the list view's text, up to 38 characters; in longer ones it leaves it to
// the gallery) activates it on the release, and the gallery then sends its
// frame the camera command 4011, which starts "\Windows\Camera.exe" (or the
// plug-in's camera in front of it).  The overlays the plug-in puts over video
// items cover the gallery's own video placeholders.
//   detail view top-level window of class "dialog" (owned by the frame) that
//               shows one item, opened by activation or command 4012
// Commands (the whole WPARAM of WM_COMMAND): 4011 camera, 4012 view (LPARAM 0:
// the selected item, else a path), 23008 slide show, 40001 exit; in the detail
// view 40041 camera, 40042 next, 40043 previous, IDOK back.  The frame's left
// soft key is the camera command; the right one opens the menu (View 4012,
// Camera 4011, Slide Show 23008, Exit 40001).
//
// Inside another program's picture picker the frame is made a child of the
// picker's window instead of a top-level window, and its text is the folder
// shown.  When the frame is enabled again (after a modal capture), when it is
// activated again and when the folder's change notification says so, files
// that came into the folder (or went, or were written) show in the list, the
// selection kept.
//
// The grid is the gallery's own drawing (Gallery.cpp, "the grid"): each
// item's picture fills the item's bounds less the overlays' 2 px margin, the
// margin shows the selection and the focus, and the focused item's name is in
// the title bar.
//
// Device code: the platform's API only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "GalleryRecord.h"
#include "Picture.h"

namespace gallery {
class ModuleHost;
class SiteWindow;
}

namespace pimg {

constexpr WPARAM kCmdCamera = 4011;
constexpr WPARAM kCmdView = 4012;
constexpr WPARAM kCmdSlideShow = 23008;
constexpr WPARAM kCmdExit = 40001;
constexpr WPARAM kCmdDetailCamera = 40041;
constexpr WPARAM kCmdDetailNext = 40042;
constexpr WPARAM kCmdDetailPrevious = 40043;
constexpr int kListViewId = 12;

constexpr char16_t kCameraFolder[] = u"\\My Documents\\My Pictures";
constexpr char16_t kCameraProgram[] = u"\\Windows\\Camera.exe";
constexpr char16_t kFrameClass[] = u"PimgFrame";
constexpr char16_t kPaneClass[] = u"PimgPane";
constexpr char16_t kDetailClass[] = u"dialog";

struct GalleryOptions {
  std::u16string folder;    // empty: the camera folder
  HWND host = nullptr;      // picker window to show the gallery in; null: top level
  bool loadPlugIn = true;   // load "\Windows\Galvex.dll" as the gallery does
  std::u16string plugInPath = u"\\Windows\\Galvex.dll";
};

class Gallery {
 public:
  Gallery();
  ~Gallery();
  Gallery(const Gallery &) = delete;
  Gallery &operator=(const Gallery &) = delete;

  // Creates the windows, fills the list and hands the list view to the
  // plug-in.  False when the windows cannot be made.
  bool Open(HINSTANCE instance, const GalleryOptions &options);
  // Destroys the windows that are left, then lets the plug-in go (SetSite
  // NULL, Release, DllCanUnloadNow, FreeLibrary).
  void Close();

  HWND frame() const { return frame_; }
  HWND pane() const { return pane_; }
  HWND listView() const { return listView_; }
  HWND detailView() const { return detail_; }
  const std::u16string &folder() const { return folder_; }
  bool isCameraFolder() const { return cameraFolder_; }
  int itemCount() const { return int(records_.size()); }
  // Whether the plug-in took the site.
  bool plugInLoaded() const { return siteSet_; }

  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DetailProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  struct Item {
    std::unique_ptr<GalleryItemRecord> record;
    std::u16string path;  // empty for the camera item
    std::u16string name;
    FileKind kind;
    Picture picture;        // pictures and GIFs: decoded, at most kSourceSide a side
    HBITMAP tile = nullptr;  // what the grid shows, at tileSize_
  };

  bool RegisterClasses(HINSTANCE instance);
  void Fill();
  // Fills the list again when the folder's files changed.
  void Refresh();
  // Refreshes the list when the folder's change notification was signalled.
  void FollowFolder();
  int AddImage(const Picture &picture);
  void LoadPlugIn();
  void UnloadPlugIn();

  LRESULT OnFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnPane(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnDetail(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void ShowMenu(int x, int y);
  void PaintFrame(HDC dc);
  void PaintDetail(HDC dc);
  // The title bar and the soft-key bar ("Camera" and rightKey) of a window
  // with the client rectangle rc; an empty title draws none.
  void PaintBars(HDC dc, const RECT &rc, const std::u16string &title, const char16_t *rightKey);
  void LayoutChildren();
  // The grid: every item drawn by the gallery (the list view's custom draw).
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW *cd);
  void DrawTile(HDC dc, int index);
  HBITMAP TileOf(int index, int cx, int cy);
  void FreeTiles();
  int FocusedIndex() const;
  void InvalidateTitle();

  void Activate(int index);
  void View(LPCWSTR path);
  void OpenDetail(int index, bool slideShow);
  void ShowDetailItem(int index);
  int NextViewable(int from, int step) const;
  void StartCamera();
  void SlideShow();
  int SelectedIndex() const;
  int IndexOfPath(const std::u16string &path) const;

  HINSTANCE instance_ = nullptr;
  GalleryOptions options_;
  std::u16string folder_;
  bool cameraFolder_ = false;
  HWND frame_ = nullptr;
  HWND pane_ = nullptr;
  HWND listView_ = nullptr;
  HWND detail_ = nullptr;
  HWND savedFocus_ = nullptr;
  HANDLE folderChanges_ = nullptr;  // the folder's change notification  // the frame's focus while another window is active
  HIMAGELIST images_ = nullptr;
  int thumbSize_ = 48;
  int titleCy_ = 20;
  int keysCy_ = 24;
  std::vector<Item> records_;
  SIZE tileSize_ = {0, 0};  // the size the tiles were made at
  int tileInsetX_ = 2, tileInsetY_ = 2;  // the overlays' inset: 2 px at 96 dpi
  // Detail view.
  bool detailClass_ = true;  // the class "dialog" is the gallery's own
  int detailIndex_ = -1;
  bool slideShow_ = false;
  HBITMAP detailBitmap_ = nullptr;
  // The plug-in.
  std::unique_ptr<gallery::ModuleHost> plugIn_;
  gallery::SiteWindow *site_ = nullptr;
  bool siteSet_ = false;
};

// The program's entry, in the form of WinMain: the command line names the
// folder to show (the camera folder when empty).  Runs the message loop until
// the frame is closed.
int PimgMain(HINSTANCE instance, LPWSTR cmdLine, int showCmd);

// Where a press works a soft key of a gallery window (the frame or the detail
// view, whose client rectangle is `client`): the soft-key bar runs along the
// bottom edge, its left half the left key ("Camera"), its right half the
// right one ("Menu", "Back").  The middle of the key's half, 2 pixels above
// the bottom edge (inside the bar at every density), in client coordinates.
// What the device's menu bar, the scenario player and the live window press.
POINT SoftKeyPoint(const RECT &client, bool right);

// Handles every message that is waiting (sent, posted, input, paints, due
// timers) and returns when none is left.  False once WM_QUIT was seen (it is
// posted again for the caller's own loop).
bool PumpMessages();

}  // namespace pimg
