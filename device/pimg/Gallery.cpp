// Gallery.cpp - the gallery stand-in: its windows, its list and its commands.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"

namespace pimg {

namespace {

constexpr UINT_PTR kSlideTimer = 7;
constexpr UINT kSlideInterval = 3000;
constexpr UINT_PTR kFolderTimer = 8;
constexpr UINT kFolderInterval = 500;
constexpr COLORREF kTitleColor = RGB(0, 48, 120);
constexpr COLORREF kKeysColor = RGB(64, 64, 64);
constexpr COLORREF kBarText = RGB(255, 255, 255);
constexpr COLORREF kSelectionColor = RGB(0, 70, 170);
// The longest side of the pictures kept for the grid.
constexpr int kSourceSide = 320;

// Image list slots the gallery draws itself.
enum { kImageCamera = 0, kImageVideo = 1, kImageBroken = 2 };

std::u16string Text(LPCWSTR s) {
  std::u16string out;
  if (s)
    for (size_t i = 0; s[i] && i < 4096; ++i) out += s[i];
  return out;
}

LPCWSTR W(const std::u16string &s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
LPCWSTR W(const char16_t *s) { return reinterpret_cast<LPCWSTR>(s); }

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool SameNoCase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool LessNoCase(const std::u16string &a, const std::u16string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]);
  return a.size() < b.size();
}

std::u16string FileName(const std::u16string &path) {
  size_t sep = path.find_last_of(u"\\/");
  return sep == std::u16string::npos ? path : path.substr(sep + 1);
}

// Folder without a trailing separator (the root stays "\").
std::u16string NormalFolder(std::u16string f) {
  while (f.size() > 1 && (f.back() == u'\\' || f.back() == u'/')) f.pop_back();
  return f.empty() ? std::u16string(u"\\") : f;
}

void FillColor(HDC dc, const RECT &r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Label(HDC dc, const std::u16string &text, RECT r, COLORREF c, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, c);
  DrawTextW(dc, W(text), int(text.size()), &r, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// The text as it fits in `width` pixels: whole, or cut at the end with one
// ellipsis character (U+2026), dots and blanks before it dropped.
std::u16string FitText(HDC dc, const std::u16string &text, int width) {
  auto widthOf = [dc](const std::u16string &t) {
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, W(t), int(t.size()), &sz);
    return int(sz.cx);
  };
  if (width <= 0 || widthOf(text) <= width) return text;
  std::u16string cut = text;
  while (!cut.empty()) {
    cut.pop_back();
    if (!cut.empty() && cut.back() >= 0xDC00 && cut.back() < 0xE000) cut.pop_back();  // whole surrogate pairs
    std::u16string trimmed = cut;
    while (!trimmed.empty() && (trimmed.back() == u'.' || trimmed.back() == u' ')) trimmed.pop_back();
    std::u16string shown = trimmed + u"\u2026";
    if (widthOf(shown) <= width) return shown;
  }
  return u"\u2026";
}

// A decoded picture as the grid keeps it: small, enough for its tiles at any
// display.
Picture KeptForGrid(Picture p) {
  if (p.empty()) return p;
  double scale = std::min(1.0, double(kSourceSide) / std::max(p.width, p.height));
  if (scale >= 1.0) return p;
  int w = std::max(1, int(p.width * scale)), h = std::max(1, int(p.height * scale));
  return FitPicture(p, w, h, 0);
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

Gallery *Of(HWND hwnd) { return reinterpret_cast<Gallery *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void Attach(HWND hwnd, LPARAM lParam) {
  auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
}

}  // namespace

Gallery::Gallery() = default;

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
        if (c.proc != DetailProc) return false;
        detailClass_ = false;
      }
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
  thumbSize_ = 60 * dpi / 96;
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
  SendMessageW(listView_, LVM_SETICONSPACING, 0, MAKELPARAM(72 * dpi / 96, 0));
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
    lvi.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    lvi.iItem = int(i);
    lvi.pszText = const_cast<LPWSTR>(W(records_[i].name));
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
  HRESULT hr = plugIn_->Load();
  if (SUCCEEDED(hr)) hr = plugIn_->CreateSiteObject();
  if (SUCCEEDED(hr)) {
    site_ = new gallery::SiteWindow(listView_);
    hr = plugIn_->SetSite(site_);
    siteSet_ = SUCCEEDED(hr);
  }
  if (FAILED(hr)) NKDbgPrintfW(W(u"pimg: the plug-in was not loaded (0x%08X)\r\n"), unsigned(hr));
}

void Gallery::UnloadPlugIn() {
  if (!plugIn_) return;
  if (siteSet_) plugIn_->SetSite(nullptr);
  siteSet_ = false;
  plugIn_->ReleaseSiteObject();
  if (site_) site_->Release();
  site_ = nullptr;
  if (plugIn_->module()) {
    HRESULT hr = plugIn_->CanUnloadNow();
    if (hr != S_OK) {
      // Its code is still in use (windows it hooked are alive): it stays
      // loaded until the process ends.
      NKDbgPrintfW(W(u"pimg: the plug-in cannot unload now (0x%08X)\r\n"), unsigned(hr));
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

// ---- the grid ---------------------------------------------------------------------------------
//
// The gallery draws every item itself: its picture fills the item's bounds
// (LVIR_BOUNDS, label included) less a margin of 2 px at 96 dpi, the same box
// the plug-in's video overlays take, so pictures, GIFs and video frames line
// up alike, letterboxed on black.  The margin shows the selection (filled
// with the highlight) and the focus (a 1 px frame), so both stay visible
// around an overlay.  Names are not drawn in the grid, where they would be
// cut to a few letters or hidden by the overlays: the title bar shows the
// focused item's whole name (cut with one ellipsis character only when it
// does not fit), and the detail view shows the name of its picture.

void Gallery::FreeTiles() {
  for (Item &it : records_) {
    if (it.tile) DeleteObject(it.tile);
    it.tile = nullptr;
  }
  tileSize_ = SIZE{0, 0};
}

HBITMAP Gallery::TileOf(int index, int cx, int cy) {
  if (cx != tileSize_.cx || cy != tileSize_.cy) {
    FreeTiles();
    tileSize_ = SIZE{cx, cy};
  }
  Item &it = records_[size_t(index)];
  if (it.tile) return it.tile;
  int side = std::max(1, std::min(cx, cy));
  Picture p;
  if (it.record->dwKind == kRecordCamera) p = FitPicture(DrawCameraImage(side, side), cx, cy, 0xE8EEF4);
  else if (it.kind == FileKind::Video) p = DrawVideoImage(cx, cy);
  else if (it.picture.empty()) p = FitPicture(DrawBrokenImage(side, side), cx, cy, 0xF4F4F4);
  else p = FitPicture(it.picture, cx, cy, 0x000000);
  it.tile = MakeBitmap(p);
  return it.tile;
}

void Gallery::DrawTile(HDC dc, int index) {
  RECT bounds;
  if (!ListView_GetItemRect(listView_, index, &bounds, LVIR_BOUNDS)) return;
  UINT state = UINT(SendMessageW(listView_, LVM_GETITEMSTATE, WPARAM(index), LVIS_SELECTED | LVIS_FOCUSED));
  RECT box = bounds;
  InflateRect(&box, -tileInsetX_, -tileInsetY_);
  FillColor(dc, bounds, (state & LVIS_SELECTED) ? kSelectionColor : RGB(255, 255, 255));
  if ((state & LVIS_FOCUSED) && GetFocus() == listView_ && !(state & LVIS_SELECTED)) {
    RECT edges[] = {{bounds.left, bounds.top, bounds.right, bounds.top + 1},
                    {bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom},
                    {bounds.left, bounds.top, bounds.left + 1, bounds.bottom},
                    {bounds.right - 1, bounds.top, bounds.right, bounds.bottom}};
    for (const RECT &e : edges) FillColor(dc, e, kSelectionColor);
  }
  if (box.right <= box.left || box.bottom <= box.top) return;
  HBITMAP tile = TileOf(index, box.right - box.left, box.bottom - box.top);
  if (!tile) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, tile);
  BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

LRESULT Gallery::OnCustomDraw(NMLVCUSTOMDRAW *cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      int index = int(cd->nmcd.dwItemSpec);
      if (index < 0 || index >= int(records_.size())) return CDRF_DODEFAULT;
      DrawTile(cd->nmcd.hdc, index);
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

int Gallery::FocusedIndex() const {
  return listView_ ? int(SendMessageW(listView_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)) : -1;
}

void Gallery::InvalidateTitle() {
  // Under the detail view the title is not seen; it is painted anew when the
  // detail view goes and uncovers it.
  if (!frame_ || detail_) return;
  RECT rc;
  GetClientRect(frame_, &rc);
  RECT bar = {0, 0, rc.right, titleCy_};
  InvalidateRect(frame_, &bar, FALSE);
}

// ---- the frame -------------------------------------------------------------------------------

LRESULT CALLBACK Gallery::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnFrame(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Gallery::LayoutChildren() {
  RECT rc;
  GetClientRect(frame_, &rc);
  if (pane_) MoveWindow(pane_, 0, titleCy_, rc.right, std::max<LONG>(0, rc.bottom - titleCy_ - keysCy_), TRUE);
}

void Gallery::PaintFrame(HDC dc) {
  RECT rc;
  GetClientRect(frame_, &rc);
  // The focused item's name, else the folder's.
  int focused = FocusedIndex();
  std::u16string title = focused >= 0 && focused < int(records_.size()) ? records_[size_t(focused)].name
                                                                        : u"Pictures & Videos - " + FileName(folder_);
  PaintBars(dc, rc, title, u"Menu");
}

void Gallery::PaintBars(HDC dc, const RECT &rc, const std::u16string &title, const char16_t *rightKey) {
  RECT bar = {0, 0, rc.right, titleCy_};
  FillColor(dc, bar, kTitleColor);
  RECT t = bar;
  t.left += 4;
  t.right -= 4;
  if (!title.empty()) Label(dc, FitText(dc, title, t.right - t.left), t, kBarText, DT_LEFT);
  RECT keys = {0, rc.bottom - keysCy_, rc.right, rc.bottom};
  FillColor(dc, keys, kKeysColor);
  RECT left = keys, right = keys;
  left.right = rc.right / 2;
  right.left = rc.right / 2;
  Label(dc, u"Camera", left, kBarText, DT_CENTER);
  Label(dc, rightKey, right, kBarText, DT_CENTER);
}

POINT SoftKeyPoint(const RECT &client, bool right) {
  return POINT{right ? client.right - client.right / 4 : client.right / 4, client.bottom - 2};
}

LRESULT Gallery::OnFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintFrame(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE:
      LayoutChildren();
      return 0;
    case WM_ACTIVATE:
      // The focus the gallery had when another window took over comes back
      // with the frame's activation (the list's, when it had none).
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        savedFocus_ = focus && IsChild(hwnd, focus) ? focus : nullptr;
      } else {
        HWND focus = savedFocus_ && IsWindow(savedFocus_) && IsChild(hwnd, savedFocus_) ? savedFocus_ : listView_;
        if (focus && IsWindowVisible(focus)) SetFocus(focus);
        else SetFocus(hwnd);
        // Back from another program (the camera): what it saved shows.
        FollowFolder();
      }
      return 0;
    case WM_ENABLE:
      // Back from a modal window (the camera's capture): pictures it saved
      // into the folder join the list.
      if (wParam) Refresh();
      return 0;
    case WM_LBUTTONDOWN: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
      if (y >= rc.bottom - keysCy_ && y < rc.bottom && x >= 0 && x < rc.right) {
        if (x < rc.right / 2) PostMessageW(hwnd, WM_COMMAND, kCmdCamera, 0);
        else ShowMenu(rc.right, rc.bottom - keysCy_);
      }
      return 0;
    }
    case WM_COMMAND:
      switch (wParam) {
        case kCmdCamera: StartCamera(); return 0;
        case kCmdView: View(reinterpret_cast<LPCWSTR>(lParam)); return 0;
        case kCmdSlideShow: SlideShow(); return 0;
        case kCmdExit: DestroyWindow(hwnd); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (!options_.host) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Gallery::ShowMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCmdView, W(u"View"));
  AppendMenuW(menu, MF_STRING, kCmdCamera, W(u"Camera"));
  AppendMenuW(menu, MF_STRING, kCmdSlideShow, W(u"Slide Show"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCmdExit, W(u"Exit"));
  POINT pt = {x, y};
  ClientToScreen(frame_, &pt);
  // The pick comes back as WM_COMMAND.
  TrackPopupMenuEx(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, pt.x, pt.y, frame_, nullptr);
  DestroyMenu(menu);
}

// ---- the pane ---------------------------------------------------------------------------------

LRESULT CALLBACK Gallery::PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnPane(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Gallery::OnPane(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lParam);
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == LVN_ITEMACTIVATE) {
        Activate(reinterpret_cast<const NMLISTVIEW *>(lParam)->iItem);
        return 0;
      }
      // The gallery keeps its records itself: no LVN_DELETEITEM is needed.
      if (hdr && hdr->code == LVN_DELETEALLITEMS) return TRUE;
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == NM_CUSTOMDRAW)
        return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW *>(lParam));
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == LVN_ITEMCHANGED) {
        const NMLISTVIEW *nm = reinterpret_cast<const NMLISTVIEW *>(lParam);
        if ((nm->uNewState ^ nm->uOldState) & LVIS_FOCUSED) InvalidateTitle();
      }
      return 0;
    }
    case WM_SIZE:
      if (listView_) MoveWindow(listView_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_TIMER:
      if (wParam == kFolderTimer) {
        // Only while the gallery is in front (its thread has an active
        // window); behind another program it looks when it is activated.
        if (GetActiveWindow()) FollowFolder();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- commands ---------------------------------------------------------------------------------

void Gallery::Activate(int index) {
  if (index < 0 || index >= int(records_.size())) return;
  if (records_[size_t(index)].record->dwKind == kRecordCamera) {
    SendMessageW(frame_, WM_COMMAND, kCmdCamera, 0);
    return;
  }
  ListView_SetItemState(listView_, index, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  SendMessageW(frame_, WM_COMMAND, kCmdView, 0);
}

int Gallery::SelectedIndex() const {
  return listView_ ? int(SendMessageW(listView_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}

int Gallery::IndexOfPath(const std::u16string &path) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (!records_[i].path.empty() && SameNoCase(records_[i].path, path)) return int(i);
  return -1;
}

void Gallery::View(LPCWSTR path) {
  int index = path ? IndexOfPath(Text(path)) : SelectedIndex();
  if (index < 0 || records_[size_t(index)].record->dwKind == kRecordCamera) {
    NKDbgPrintfW(W(u"pimg: nothing to view\r\n"));
    return;
  }
  OpenDetail(index, false);
}

void Gallery::StartCamera() {
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof(pi));
  if (CreateProcessW(W(kCameraProgram), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
    NKDbgPrintfW(W(u"pimg: started %s\r\n"), W(kCameraProgram));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    NKDbgPrintfW(W(u"pimg: %s did not start (error %u)\r\n"), W(kCameraProgram), unsigned(GetLastError()));
  }
}

// The camera-disable switch as the gallery reads it (0 when absent).
static unsigned CameraDisableSwitch() {
  DWORD disabled = 0, size = sizeof(disabled), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"Software\\Microsoft\\Pictures\\Camera\\OEM"), 0, 0, &key) ==
      ERROR_SUCCESS) {
    if (RegQueryValueExW(key, W(u"DisableCamera"), nullptr, &type, reinterpret_cast<BYTE *>(&disabled), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      disabled = 0;
    RegCloseKey(key);
  }
  return unsigned(disabled);
}

void Gallery::SlideShow() {
  NKDbgPrintfW(W(u"pimg: slide show (DisableCamera = %u)\r\n"), CameraDisableSwitch());
  int start = NextViewable(std::max(0, SelectedIndex()) - 1, 1);
  if (start >= 0) OpenDetail(start, true);
}

// ---- the detail view ----------------------------------------------------------------------------

int Gallery::NextViewable(int from, int step) const {
  int n = int(records_.size());
  for (int i = from + step; i >= 0 && i < n; i += step)
    if (records_[size_t(i)].record->dwKind != kRecordCamera) return i;
  return -1;
}

void Gallery::OpenDetail(int index, bool slideShow) {
  slideShow_ = slideShow;
  if (!detail_ && !detailClass_) {
    NKDbgPrintfW(W(u"pimg: the detail view's class \"dialog\" is another window's in this process\r\n"));
    return;
  }
  if (!detail_) {
    detail_ = CreateWindowExW(0, W(kDetailClass), W(u""), WS_POPUP | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                              options_.host ? nullptr : frame_, nullptr, instance_, this);
    if (!detail_) {
      NKDbgPrintfW(W(u"pimg: the detail view could not be made (error %u)\r\n"), unsigned(GetLastError()));
      return;
    }
  }
  ShowDetailItem(index);
  if (slideShow_) SetTimer(detail_, kSlideTimer, kSlideInterval, nullptr);
  else KillTimer(detail_, kSlideTimer);
  SetFocus(detail_);
}

void Gallery::ShowDetailItem(int index) {
  if (index < 0 || index >= int(records_.size()) || !detail_) return;
  detailIndex_ = index;
  const Item &it = records_[size_t(index)];
  SetWindowTextW(detail_, W(it.name));
  if (detailBitmap_) DeleteObject(detailBitmap_);
  detailBitmap_ = nullptr;
  RECT rc;
  GetClientRect(detail_, &rc);
  int cx = std::max<LONG>(1, rc.right), cy = std::max<LONG>(1, rc.bottom - titleCy_ - keysCy_);
  Picture p = it.kind == FileKind::Video ? DrawVideoImage(std::min(cx, cy), std::min(cx, cy)) : LoadPicture(it.path, cx, cy);
  if (p.empty()) p = DrawBrokenImage(std::min(cx, cy), std::min(cx, cy));
  detailBitmap_ = MakeBitmap(FitPicture(p, cx, cy, 0));
  NKDbgPrintfW(W(u"pimg: viewing %s\r\n"), W(it.path));
  InvalidateRect(detail_, nullptr, TRUE);
}

void Gallery::PaintDetail(HDC dc) {
  RECT rc;
  GetClientRect(detail_, &rc);
  FillColor(dc, rc, RGB(0, 0, 0));
  if (detailBitmap_) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, detailBitmap_);
    BITMAP bm;
    if (GetObjectW(detailBitmap_, sizeof(bm), &bm))
      BitBlt(dc, 0, titleCy_, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  bool shown = detailIndex_ >= 0 && detailIndex_ < int(records_.size());
  PaintBars(dc, rc, shown ? records_[size_t(detailIndex_)].name : std::u16string(), u"Back");
}

LRESULT CALLBACK Gallery::DetailProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnDetail(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Gallery::OnDetail(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintDetail(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
      if (y >= rc.bottom - keysCy_ && y < rc.bottom && x >= 0 && x < rc.right)
        PostMessageW(hwnd, WM_COMMAND, x < rc.right / 2 ? kCmdDetailCamera : WPARAM(IDOK), 0);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RIGHT) PostMessageW(hwnd, WM_COMMAND, kCmdDetailNext, 0);
      else if (wParam == VK_LEFT) PostMessageW(hwnd, WM_COMMAND, kCmdDetailPrevious, 0);
      else if (wParam == VK_RETURN || wParam == VK_ESCAPE) PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
      return 0;
    case WM_TIMER:
      if (wParam == kSlideTimer) {
        int next = NextViewable(detailIndex_, 1);
        if (next < 0) next = NextViewable(-1, 1);
        ShowDetailItem(next);
        return 0;
      }
      break;
    case WM_COMMAND:
      switch (wParam) {
        case kCmdDetailCamera:
          NKDbgPrintfW(W(u"pimg: detail view camera (DisableCamera = %u)\r\n"), CameraDisableSwitch());
          StartCamera();
          return 0;
        case kCmdDetailNext: {
          int next = NextViewable(detailIndex_, 1);
          if (next >= 0) ShowDetailItem(next);
          return 0;
        }
        case kCmdDetailPrevious: {
          int prev = NextViewable(detailIndex_, -1);
          if (prev >= 0) ShowDetailItem(prev);
          return 0;
        }
        case IDOK:
        case IDCANCEL: DestroyWindow(hwnd); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kSlideTimer);
      if (detail_ == hwnd) {
        // Back in the grid, the last picture shown is the one selected (the
        // grid is not repainted under the detail view at each step).
        if (listView_ && IsWindow(listView_) && detailIndex_ >= 0 && detailIndex_ < int(records_.size())) {
          ListView_SetItemState(listView_, detailIndex_, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
          SendMessageW(listView_, LVM_ENSUREVISIBLE, WPARAM(detailIndex_), FALSE);
        }
        detail_ = nullptr;
        InvalidateTitle();
        detailIndex_ = -1;
        if (detailBitmap_) DeleteObject(detailBitmap_);
        detailBitmap_ = nullptr;
        if (listView_ && IsWindow(listView_)) SetFocus(listView_);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- the program ------------------------------------------------------------------------------------

bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

int PimgMain(HINSTANCE instance, LPWSTR cmdLine, int showCmd) {
  std::u16string folder = Text(cmdLine);
  while (!folder.empty() && (folder.back() == u' ' || folder.back() == u'"')) folder.pop_back();
  while (!folder.empty() && (folder.front() == u' ' || folder.front() == u'"')) folder.erase(0, 1);
  HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 0;
  {
    Gallery gallery;
    GalleryOptions options;
    options.folder = folder;
    if (gallery.Open(instance, options)) {
      MSG msg;
      BOOL got;
      while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (got == 0) result = int(msg.wParam);
    } else {
      result = 1;
    }
    gallery.Close();
  }
  if (SUCCEEDED(hrCom)) CoUninitialize();
  return result;
}

}  // namespace pimg
