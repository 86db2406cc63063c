/*
 * Builds a real list view inside a pane inside a frame, hands the list to the module under test,
 * and logs the messages that get past the module to the windows' own procedures. Those procedures
 * are free functions without a fixture pointer, so what they see goes into globals that outlive a
 * single test. MakeGallery has to come first, since adding items and HandOver both work on its
 * list view. HandOver drops the events and port output so far, so a test sees only what follows
 * it.
 */
#include "GalleryDevice.h"

#include <atomic>
#include <cstring>

#include <cesim/camera.h>
#include <cesim/programs.h>

namespace gallery_test {

namespace {

std::vector<Event> g_events;
WPARAM g_lastPaintWParam = 0;
// ListProc forwards to this, so MakeGallery must set it before it installs ListProc.
WNDPROC g_controlProc = nullptr;
std::atomic<int> g_cameraRuns{0};

// Keeps only the kinds of message listed here. The others are dropped so that tests can compare
// whole sequences exactly.
void Record(char who, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: case WM_ERASEBKGND: case WM_NOTIFY: case WM_DESTROY: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_COMMAND: case WM_KEYDOWN:
      break;
    default:
      return;
  }
  // Only WM_NOTIFY carries an NMHDR in lParam, and a null one is logged with code 0 instead of
  // being read.
  UINT code = msg == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR *>(lParam)->code : 0;
  g_events.push_back(Event{who, msg, code, lParam, wParam});
}

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Record(kFrame, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK PaneProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Record(kPane, m, w, l);
  // For the control, 0 means default drawing on NM_CUSTOMDRAW and consent on LVN_ITEMCHANGING, so
  // the list behaves as if nobody interfered.
  if (m == WM_NOTIFY) return 0;
  return DefWindowProcW(h, m, w, l);
}

// The gallery's own list-view procedure: records, then lets the control work.
LRESULT CALLBACK ListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Record(kList, m, w, l);
  if (m == WM_PAINT) g_lastPaintWParam = w;
  if (m == WM_NOTIFY) return 0x5A5A;  // the gallery's own answer
  return CallWindowProcW(g_controlProc, h, m, w, l);
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const Event &e) {
  // The message prints in hex and the notification code as a signed decimal: NM_CLICK at the pane
  // gives "P:4e/-2".
  return os << e.who << ":" << std::hex << e.msg << (e.code ? "/" : "") << (e.code ? std::to_string(int(e.code)) : "")
            << std::dec;
}

std::vector<Event> &Events() { return g_events; }
int CameraRuns() { return g_cameraRuns.load(); }
LONG_PTR FrameProcAddress() { return reinterpret_cast<LONG_PTR>(FrameProc); }
LONG_PTR ListProcAddress() { return reinterpret_cast<LONG_PTR>(ListProc); }
WPARAM LastListPaintWParam() { return g_lastPaintWParam; }

void GalleryDevice::SetUp() {
  ModuleDevice::SetUp();
  CreateLogKeys();
  CreateKey(u"SOFTWARE\\Norva\\Camera\\P1");
  std::filesystem::copy_file(LIST_QUERY_PROBE_FILE, HostPath("Windows/ListQueryProbe.dll"));
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  for (auto c : {std::make_pair(u"SeqFrame", FrameProc), std::make_pair(u"SeqPane", PaneProc)}) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = c.second;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = c.first;
    // Registration fails if a class of the same name is still registered in the process, which
    // ends the set-up here.
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  g_events.clear();
  g_cameraRuns = 0;
  // The shell library stays loaded (and its device hooks valid) while the
  // module comes and goes.
  cesim::host::camera::Reset();
}

void GalleryDevice::TearDown() {
  // The windows go first: the module's procedures are in them.
  if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
  ReleaseModule();
  cesim::host::StopPrograms(2000);
  ModuleDevice::TearDown();
  // The items' lParam values point into these records, so they are freed only after the list view
  // has been destroyed with its frame.
  records_.clear();
  cesim::host::UnregisterProgram(u"\\Windows\\Camera.exe");
}

// With a host the frame becomes that window's child, which is how a test places the gallery inside
// a file picker; without one it is top level.
void GalleryDevice::MakeGallery(const std::u16string &folder, HWND host) {
  frame_ = CreateWindowExW(0, u"SeqFrame", u"Pictures & Videos", host ? WS_CHILD | WS_VISIBLE : WS_VISIBLE, 0, 0,
                           240, 320, host, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(frame_, nullptr);
  pane_ = CreateWindowExW(0, u"SeqPane", u"", WS_CHILD | WS_VISIBLE, 0, 20, 240, 276, frame_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(pane_, nullptr);
  list_ = CreateWindowExW(0, WC_LISTVIEWW, folder.c_str(), WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, 0, 0,
                          240, 276, pane_, reinterpret_cast<HMENU>(INT_PTR(12)), GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(list_, nullptr);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  // Images and icon spacing as the gallery sets its list up at 96 dpi (the
  // list destroys the image list with itself): the items' images are what a
  // tap hits.
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_NORMAL,
               reinterpret_cast<LPARAM>(ImageList_Create(60, 60, ILC_COLOR32, 4, 4)));
  SendMessageW(list_, LVM_SETICONSPACING, 0, MAKELPARAM(72, 0));
  // Read before the procedure is replaced; read afterwards it would be ListProc itself, which
  // would then call itself without end.
  controlProc_ = GetWindowLongPtrW(list_, GWLP_WNDPROC);
  g_controlProc = reinterpret_cast<WNDPROC>(controlProc_);
  SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc));
  Pump();
  // Creating and first painting the windows has logged events that no test asks about.
  g_events.clear();
}

// Appends the item and returns its index, or -1 if the control refuses it.
int GalleryDevice::AddItem(const std::u16string &path, bool alternative, bool withRecord) {
  LPARAM param = 0;
  if (withRecord) {
    // Each record has its own heap block, so the pointer stored in the item stays valid when the
    // vector grows.
    records_.emplace_back(new pimg::GalleryItemRecord());
    records_.back()->cbSize = sizeof(pimg::GalleryItemRecord);
    pimg::SetRecordPath(records_.back().get(), path, alternative);
    param = reinterpret_cast<LPARAM>(records_.back().get());
  }
  size_t sep = path.find_last_of(u'\\');
  // The label is the part after the last backslash, "a.jpg" for "\My Documents\My Pictures\a.jpg",
  // or the whole text if there is none.
  std::u16string name = sep == std::u16string::npos ? path : path.substr(sep + 1);
  LVITEMW it = {};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = ListView_GetItemCount(list_);
  it.pszText = const_cast<LPWSTR>(name.c_str());
  it.lParam = param;
  return ListView_InsertItem(list_, &it);
}

void GalleryDevice::SetSolidImage(uint32_t colour) {
  HIMAGELIST h = ImageList_Create(32, 32, ILC_COLOR32, 1, 1);
  ASSERT_NE(h, nullptr);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 32;
  bmi.bmiHeader.biHeight = -32;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  for (int p = 0; p < 32 * 32; ++p) static_cast<uint32_t *>(bits)[p] = colour;
  // Index 0 means both success and the first image, the one items show by default. The image list
  // copies the bitmap, so it can be deleted next.
  ASSERT_EQ(ImageList_Add(h, bmp, nullptr), 0);
  DeleteObject(bmp);
  (void)ListView_SetImageList(list_, h, LVSIL_NORMAL);
}

// Walks the list view's children from the top of the Z order down and keeps those of the overlay
// class.
std::vector<HWND> GalleryDevice::Overlays() {
  std::vector<HWND> out;
  for (HWND h = GetWindow(list_, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    WCHAR name[32] = {};
    GetClassNameW(h, name, 32);
    if (std::u16string(name) == u"ThumbWndClass") out.push_back(h);
  }
  return out;
}

// Tests the centre of the item's bounds against each overlay in list client coordinates, with
// right and bottom edges excluded. Bounds from 0 to 72 give 36, which an overlay from 6 to 66
// covers. Null means a bad index or no overlay there.
HWND GalleryDevice::OverlayOver(int item) {
  RECT r = {};
  if (!ListView_GetItemRect(list_, item, &r, LVIR_BOUNDS)) return nullptr;
  POINT mid = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  for (HWND h : Overlays()) {
    RECT w;
    GetWindowRect(h, &w);
    POINT tl = {w.left, w.top}, br = {w.right, w.bottom};
    ScreenToClient(list_, &tl);
    ScreenToClient(list_, &br);
    if (tl.x <= mid.x && mid.x < br.x && tl.y <= mid.y && mid.y < br.y) return h;
  }
  return nullptr;
}

void GalleryDevice::PaintList() {
  InvalidateRect(list_, nullptr, TRUE);
  // Sends WM_PAINT straight to the procedure, so the painting is done when this returns.
  UpdateWindow(list_);
}

void GalleryDevice::AddCameraItem() { AddItem(pimg::kCameraItemText); }

void GalleryDevice::HandOver() {
  host_.reset(new gallery::ModuleHost(kModule));
  ASSERT_EQ(host_->Load(), S_OK);
  ASSERT_EQ(host_->CreateSiteObject(), S_OK);
  // The fixture keeps its own reference to the site, which ReleaseModule gives up.
  site_ = new gallery::SiteWindow(list_);
  ASSERT_EQ(host_->SetSite(site_), S_OK);
  Pump();
  TakePort();
  g_events.clear();
}

void GalleryDevice::ReleaseModule() {
  // Tests may release the module themselves; the call from TearDown then finds no host and does
  // nothing.
  if (!host_) return;
  host_->SetSite(nullptr);
  host_->ReleaseSiteObject();
  if (site_) site_->Release();
  site_ = nullptr;
  // The host goes last because the two calls above are made through it.
  host_.reset();
}

void GalleryDevice::InstallCamera() {
  WriteProgram(u"\\Windows\\Camera.exe", std::nullopt);
  cesim::host::RegisterProgram(u"\\Windows\\Camera.exe", [](HINSTANCE, LPWSTR, int) {
    ++g_cameraRuns;
    cesim::host::ProgramReady();
    return 0;
  });
}

// Dispatches what is queued, including messages posted meanwhile, and returns the count without
// waiting for more.
int GalleryDevice::Pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

POINT GalleryDevice::ItemCenterOnScreen(int index) {
  RECT r = {};
  // Uses the icon's rectangle, not the whole item's, because a tap has to land on the image to hit
  // the item.
  EXPECT_TRUE(ListView_GetItemRect(list_, index, &r, LVIR_ICON));
  POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list_, &pt);
  return pt;
}

// Takes the port's output, so a second call returns only lines written since.
std::vector<std::u16string> GalleryDevice::Lines() { return LogLines(TakePort()); }

// Keeps the recorded order whatever the order of the arguments.
std::vector<Event> GalleryDevice::Only(std::initializer_list<UINT> msgs) {
  std::vector<Event> out;
  for (const Event &e : g_events)
    for (UINT m : msgs)
      if (e.msg == m) out.push_back(e);
  return out;
}

}  // namespace gallery_test
