// Gallery.cpp - the gallery stand-in's life: its window classes and windows
// opened and closed, the folder's list filled, refreshed and followed, and
// the plug-in loaded and unloaded.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"
#include "GalleryInternal.h"

namespace pimg {

using namespace detail;


Gallery::Gallery() = default;

// Close may run twice, as it does when PimgMain closes the gallery first: the second pass finds
// only null members.
Gallery::~Gallery() { Close(); }

bool Gallery::RegisterClasses(HINSTANCE instance) {
  detailClass_ = true;
  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  struct { const char16_t *name; WNDPROC proc; } classes[] = {
      {kFrameClass, FrameProc}, {kPaneClass, PaneProc}, {kDetailClass, DetailProc}};
  for (auto &c : classes) {
    WNDCLASSW existing;
    if (GetClassInfoW(instance, W(c.name), &existing)) {
      // A class of that name (letter case ignored) that is not ours, e.g. a
      // host program's "Dialog": the gallery's window cannot use it.
      if (existing.lpfnWndProc != c.proc) {
        // The gallery cannot do without its frame and pane, so a foreign class there fails Open. A
        // foreign detail class only clears detailClass_: the list still works and OpenDetail
        // declines.
        if (c.proc != DetailProc) return false;
        detailClass_ = false;
      }
      // Our own procedure is already registered under this name, for instance by an earlier
      // Gallery in the same process.
      continue;
    }
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = W(c.name);
    if (!RegisterClassW(&wc)) return false;
  }
  return true;
}

bool Gallery::Open(HINSTANCE instance, const GalleryOptions &options) {
  if (frame_) return false;
  instance_ = instance;
  options_ = options;
  folder_ = NormalFolder(options.folder.empty() ? std::u16string(kCameraFolder) : options.folder);
  cameraFolder_ = SameNoCase(folder_, kCameraFolder);

  INITCOMMONCONTROLSEX icc = {sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  if (!InitCommonControlsEx(&icc) || !RegisterClasses(instance)) return false;

  int dpi = ScreenDpi();
  // The list's images only place its items (the grid draws its own tiles):
  // small enough that an item's image and one line of label lie inside the
  // square cell, so that the focused item's bounds, which take in its whole
  // label, are its cell as every other item's are.
  thumbSize_ = 48 * dpi / 96;
  tileInsetX_ = tileInsetY_ = (2 * dpi + 48) / 96;
  titleCy_ = 20 * dpi / 96;
  keysCy_ = 24 * dpi / 96;

  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  DWORD frameStyle = WS_VISIBLE | WS_CLIPCHILDREN;
  if (options.host) {
    GetClientRect(options.host, &area);
    frameStyle |= WS_CHILD;
  } else {
    frameStyle |= WS_POPUP;
  }
  // Inside a picker the frame's text names the folder it shows (where the
  // picker's camera puts new pictures).
  frame_ = CreateWindowExW(0, W(kFrameClass), options.host ? W(folder_) : W(u"Pictures & Videos"), frameStyle,
                           area.left, area.top,
                           area.right - area.left, area.bottom - area.top, options.host, nullptr, instance, this);
  if (!frame_) return false;
  RECT rc;
  GetClientRect(frame_, &rc);
  pane_ = CreateWindowExW(0, W(kPaneClass), W(u""), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, titleCy_,
                          rc.right, std::max<LONG>(0, rc.bottom - titleCy_ - keysCy_), frame_, nullptr, instance,
                          this);
  if (!pane_) {
    DestroyWindow(frame_);
    frame_ = nullptr;
    return false;
  }
  GetClientRect(pane_, &rc);
  listView_ = CreateWindowExW(0, WC_LISTVIEWW, W(folder_),
                              WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE,
                              0, 0, rc.right, rc.bottom, pane_, reinterpret_cast<HMENU>(INT_PTR(kListViewId)),
                              instance, nullptr);
  if (!listView_) {
    DestroyWindow(frame_);
    frame_ = pane_ = nullptr;
    return false;
  }
  SendMessageW(listView_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  images_ = ImageList_Create(thumbSize_, thumbSize_, ILC_COLOR32, 16, 16);
  if (images_) {
    AddImage(DrawCameraImage(thumbSize_, thumbSize_));
    AddImage(DrawVideoImage(thumbSize_, thumbSize_));
    AddImage(DrawBrokenImage(thumbSize_, thumbSize_));
    SendMessageW(listView_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
  }
  // Square cells, as a phone's grid of pictures has them: the control's own
  // height (the image and two lines of label) would make every tile a tall
  // box with the picture letterboxed in it.
  SendMessageW(listView_, LVM_SETICONSPACING, 0, MAKELPARAM(72 * dpi / 96, 72 * dpi / 96));
  Fill();
  // Files that come into the folder, go or change, whoever makes the change
  // (the camera, another program, the host), join the list: the folder's
  // change notification is looked at on a timer while the gallery is in
  // front, and whenever it becomes active again.
  folderChanges_ = FindFirstChangeNotificationW(W(folder_), FALSE,
                                                FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (folderChanges_ == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(W(u"pimg: changes of %s cannot be followed (error %u)\r\n"), W(folder_), unsigned(GetLastError()));
    folderChanges_ = nullptr;
  } else {
    // On the pane: the frame's messages are the plug-in's to watch.
    SetTimer(pane_, kFolderTimer, kFolderInterval, nullptr);
  }
  SetFocus(listView_);
  // The plug-in gets the list before the first paint (UpdateWindow paints the
  // frame's children too), so that it sees the list's first WM_PAINT.
  if (options.loadPlugIn) LoadPlugIn();
  UpdateWindow(frame_);
  return true;
}

// Answers the new slot, or -1 when the bitmap or the add failed. The image list keeps its own
// copy, so the bitmap is deleted here.
int Gallery::AddImage(const Picture &picture) {
  HBITMAP bmp = MakeBitmap(picture);
  if (!bmp) return -1;
  int i = ImageList_Add(images_, bmp, nullptr);
  DeleteObject(bmp);
  return i;
}

void Gallery::Fill() {
  FreeTiles();
  records_.clear();
  // The camera item comes first in every folder.
  {
    Item camera;
    camera.record.reset(new GalleryItemRecord());
    camera.record->cbSize = sizeof(GalleryItemRecord);
    camera.record->dwKind = kRecordCamera;
    camera.record->wImage = kImageCamera;
    SetRecordPath(camera.record.get(), kCameraItemText, false);
    camera.name = u"Camera";
    camera.kind = FileKind::None;
    records_.push_back(std::move(camera));
  }

  std::vector<Item> files;
  std::u16string pattern = folder_ + (folder_.back() == u'\\' ? u"*" : u"\\*");
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(pattern), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::u16string name = Text(fd.cFileName);
      FileKind kind = KindOfFile(name);
      if (kind == FileKind::None) continue;
      Item it;
      it.name = name;
      it.path = folder_ + (folder_.back() == u'\\' ? u"" : u"\\") + name;
      it.kind = kind;
      it.record.reset(new GalleryItemRecord());
      it.record->cbSize = sizeof(GalleryItemRecord);
      it.record->dwKind = kind == FileKind::Video ? kRecordVideo : kind == FileKind::Gif ? kRecordGif : kRecordPicture;
      it.record->ftLastWrite = fd.ftLastWriteTime;
      it.record->nFileSize = fd.nFileSizeLow;
      SetRecordPath(it.record.get(), it.path, false);
      files.push_back(std::move(it));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  std::sort(files.begin(), files.end(), [](const Item &a, const Item &b) { return LessNoCase(a.name, b.name); });
  for (Item &it : files) {
    int image = kImageVideo;
    if (it.kind != FileKind::Video) {
      Picture p = LoadPicture(it.path, kSourceSide, kSourceSide);
      image = p.empty() ? kImageBroken : AddImage(FitPicture(p, thumbSize_, thumbSize_, 0xFFFFFF));
      if (image < 0) image = kImageBroken;
      it.picture = KeptForGrid(std::move(p));
    }
    it.record->wImage = WORD(image);
    records_.push_back(std::move(it));
  }

  SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(listView_, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < records_.size(); ++i) {
    LVITEMW lvi;
    std::memset(&lvi, 0, sizeof(lvi));
    // No label: the grid shows no names (the title bar names the focused
    // item), and a name that wraps would make the focused item's bounds, and
    // with them its tile and overlay, taller than the others'.
    lvi.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    lvi.iItem = int(i);
    lvi.pszText = const_cast<LPWSTR>(W(u""));
    lvi.iImage = records_[i].record->wImage;
    lvi.lParam = reinterpret_cast<LPARAM>(records_[i].record.get());
    SendMessageW(listView_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lvi));
  }
  SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
  NKDbgPrintfW(W(u"pimg: %s shows %d items\r\n"), W(folder_), int(records_.size()));
}

void Gallery::Refresh() {
  if (!listView_ || !images_) return;
  // The folder's files as they are now, against the list: a new or a gone
  // name, or a file written since (size, time), fills the list anew.
  size_t known = 0;
  std::u16string pattern = folder_ + (folder_.back() == u'\\' ? u"*" : u"\\*");
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(pattern), &fd);
  bool changed = false;
  std::vector<std::pair<int, WIN32_FIND_DATAW>> written;  // listed files written since
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::u16string name = Text(fd.cFileName);
      if (KindOfFile(name) == FileKind::None) continue;
      ++known;
      int i = IndexOfPath(folder_ + (folder_.back() == u'\\' ? u"" : u"\\") + name);
      if (i < 0) {
        changed = true;
      } else {
        const GalleryItemRecord *r = records_[size_t(i)].record.get();
        if (r->nFileSize != fd.nFileSizeLow || r->ftLastWrite.dwLowDateTime != fd.ftLastWriteTime.dwLowDateTime ||
            r->ftLastWrite.dwHighDateTime != fd.ftLastWriteTime.dwHighDateTime)
          written.push_back(std::make_pair(i, fd));
      }
    } while (!changed && FindNextFileW(find, &fd));
    FindClose(find);
  }
  size_t listed = records_.size() - 1;  // all but the camera item
  if (!changed && known == listed) {
    // The same files: those written since get their pictures anew.
    for (const auto &w : written) {
      Item &it = records_[size_t(w.first)];
      it.record->nFileSize = w.second.nFileSizeLow;
      it.record->ftLastWrite = w.second.ftLastWriteTime;
      it.picture = Picture();
      if (it.kind != FileKind::Video) it.picture = KeptForGrid(LoadPicture(it.path, kSourceSide, kSourceSide));
      if (it.tile) DeleteObject(it.tile);
      it.tile = nullptr;
      RECT r;
      if (ListView_GetItemRect(listView_, w.first, &r, LVIR_BOUNDS)) InvalidateRect(listView_, &r, FALSE);
    }
    return;
  }
  // The selected and the focused item stay so (by their paths) where they
  // are still in the folder; the camera item is always the first.
  auto pathAt = [this](int i) {
    return i >= 0 && i < int(records_.size()) ? records_[size_t(i)].path : std::u16string();
  };
  int selectedBefore = SelectedIndex(), focusedBefore = FocusedIndex();
  std::u16string selected = pathAt(selectedBefore), focused = pathAt(focusedBefore);
  std::u16string shown = pathAt(detailIndex_);  // the detail view's picture
  ImageList_Remove(images_, -1);
  AddImage(DrawCameraImage(thumbSize_, thumbSize_));
  AddImage(DrawVideoImage(thumbSize_, thumbSize_));
  AddImage(DrawBrokenImage(thumbSize_, thumbSize_));
  Fill();
  int s = selectedBefore == 0 ? 0 : selected.empty() ? -1 : IndexOfPath(selected);
  int f = focusedBefore == 0 ? 0 : focused.empty() ? -1 : IndexOfPath(focused);
  if (f >= 0) ListView_SetItemState(listView_, f, LVIS_FOCUSED, LVIS_FOCUSED);
  if (s >= 0) ListView_SetItemState(listView_, s, LVIS_SELECTED, LVIS_SELECTED);
  if (f >= 0) SendMessageW(listView_, LVM_ENSUREVISIBLE, WPARAM(f), FALSE);
  // An open detail view goes on from its picture where it is now (from the
  // start when its file went).
  if (detailIndex_ >= 0) detailIndex_ = shown.empty() ? -1 : IndexOfPath(shown);
  InvalidateTitle();
}

void Gallery::LoadPlugIn() {
  plugIn_.reset(new gallery::ModuleHost(options_.plugInPath));
  // Each step runs only if the one before it succeeded. After a failure plugIn_ keeps what it got
  // so far, and UnloadPlugIn gives that back.
  HRESULT hr = plugIn_->Load();
  if (SUCCEEDED(hr)) hr = plugIn_->CreateSiteObject();
  if (SUCCEEDED(hr)) {
    // The new site starts with one reference, the gallery's own, held until UnloadPlugIn; the
    // plug-in takes further ones for itself.
    site_ = new gallery::SiteWindow(listView_);
    hr = plugIn_->SetSite(site_);
    siteSet_ = SUCCEEDED(hr);
  }
  if (FAILED(hr)) NKDbgPrintfW(W(u"pimg: the plug-in was not loaded (0x%08X)\r\n"), unsigned(hr));
}

void Gallery::UnloadPlugIn() {
  if (!plugIn_) return;
  // Only a site that was accepted is taken back. This comes before the release, so that the object
  // can drop its site while it is still alive.
  if (siteSet_) plugIn_->SetSite(nullptr);
  siteSet_ = false;
  plugIn_->ReleaseSiteObject();
  // Gives up the gallery's own reference only; if the plug-in still holds one, the site lives on
  // until that is released.
  if (site_) site_->Release();
  site_ = nullptr;
  if (plugIn_->module()) {
    HRESULT hr = plugIn_->CanUnloadNow();
    if (hr != S_OK) {
      // Its code is still in use (windows it hooked are alive): it stays
      // loaded until the process ends.
      NKDbgPrintfW(W(u"pimg: the plug-in cannot unload now (0x%08X)\r\n"), unsigned(hr));
      // The host is kept by raw pointer and never deleted, because ModuleHost's destructor would
      // unload the library.
      static std::vector<gallery::ModuleHost *> kept;
      kept.push_back(plugIn_.release());
      return;
    }
    plugIn_->Unload();
  }
  plugIn_.reset();
}

void Gallery::FollowFolder() {
  if (!folderChanges_ || WaitForSingleObject(folderChanges_, 0) != WAIT_OBJECT_0) return;
  FindNextChangeNotification(folderChanges_);
  Refresh();
}

void Gallery::Close() {
  if (folderChanges_) FindCloseChangeNotification(folderChanges_);
  folderChanges_ = nullptr;
  if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
  frame_ = pane_ = listView_ = detail_ = nullptr;
  UnloadPlugIn();
  if (detailBitmap_) DeleteObject(detailBitmap_);
  detailBitmap_ = nullptr;
  // The list view destroyed the image list with itself, unless its
  // destruction never reached it.
  images_ = nullptr;
  FreeTiles();
  records_.clear();
}

}  // namespace pimg
