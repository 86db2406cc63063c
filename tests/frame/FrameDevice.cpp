#include "FrameDevice.h"

#include "GalleryRecord.h"

#include <cesim/camera.h>
#include <cesim/programs.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace frame_test {

namespace fs = std::filesystem;

namespace {

// Window procedures and the program bodies below have no fixture pointer, so their state is global
// and SetUp resets it for each test.
std::vector<Seen> g_seen;
WNDPROC g_frameProc = nullptr, g_paneProc = nullptr, g_detailProc = nullptr;
std::mutex g_runsMutex;
std::vector<std::u16string> g_gifRuns;
std::atomic<int> g_cameraRuns{0};

// Gives nullopt when the key or value is absent, the type is not REG_DWORD, or the data is longer
// than four bytes, so tests can tell "absent" from 0.
std::optional<DWORD> ReadDisableCamera() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOemKey, 0, 0, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, size = sizeof(value), type = 0;
  LONG rc = RegQueryValueExW(key, u"DisableCamera", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

bool Interesting(UINT msg) {
  switch (msg) {
    case WM_COMMAND: case WM_TIMER: case WM_INITMENUPOPUP: case WM_COPYDATA: case WM_DESTROY: case WM_NOTIFY:
    case kPixCameraDone: case kDetailCameraDone:
      return true;
    default:
      return false;
  }
}

// The recorders call this before the gallery's procedure, so disableCamera is the switch as the
// gallery finds it on entry, not as it leaves it.
void Note(char who, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Interesting(msg)) return;
  Seen s{who, msg, wParam, ReadDisableCamera()};
  if (msg == WM_NOTIFY && lParam) {
    const NMHDR *h = reinterpret_cast<const NMHDR *>(lParam);
    s.code = h->code;
    s.idFrom = h->idFrom;
    // Notification codes like this one are negative while the header's field is unsigned, hence
    // the cast. Other codes may carry other structures, so lParam is read as NMLISTVIEW for this
    // one alone.
    if (h->code == UINT(LVN_ITEMACTIVATE)) {
      const NMLISTVIEW *lv = reinterpret_cast<const NMLISTVIEW *>(lParam);
      s.item = lv->iItem;
      s.action = lv->ptAction;
    }
  }
  g_seen.push_back(s);
}

LRESULT CALLBACK FrameRecorder(HWND h, UINT m, WPARAM w, LPARAM l) {
  Note('F', m, w, l);
  return CallWindowProcW(g_frameProc, h, m, w, l);
}
LRESULT CALLBACK PaneRecorder(HWND h, UINT m, WPARAM w, LPARAM l) {
  Note('P', m, w, l);
  return CallWindowProcW(g_paneProc, h, m, w, l);
}
LRESULT CALLBACK DetailRecorder(HWND h, UINT m, WPARAM w, LPARAM l) {
  Note('D', m, w, l);
  return CallWindowProcW(g_detailProc, h, m, w, l);
}

}  // namespace

std::vector<Seen> &SeenLog() { return g_seen; }
// Tests compare a window's current procedure with this address: any other value means that
// something was set over the recorder.
LONG_PTR DetailRecorderAddress() { return reinterpret_cast<LONG_PTR>(DetailRecorder); }

std::ostream &operator<<(std::ostream &os, const Seen &s) {
  os << s.who << ":" << s.msg << "/" << s.wParam;
  if (s.disableCamera) os << " DisableCamera=" << *s.disableCamera;
  if (s.code) os << " code=" << int(s.code) << " item=" << s.item;
  return os;
}

std::ostream &operator<<(std::ostream &os, const State &s) {
  return os << Utf8(s.name) << "=" << (s.text ? Utf8(s.value) : std::to_string(s.number));
}

void FrameDevice::SetUp() {
  ModuleDevice::SetUp();
  CreateLogKeys();
  CreateKey(u"SOFTWARE\\Norva\\Camera\\P1");
  SetDword(kOemKey, u"DisableCamera", 0);
  fs::copy(fs::path(DEVICE_IMAGE_ROOT) / "My Documents", HostPath("My Documents"), fs::copy_options::recursive);
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  cesim::host::camera::Reset();
  g_seen.clear();
  g_gifRuns.clear();
  g_cameraRuns = 0;
  g_frameProc = g_paneProc = g_detailProc = nullptr;
  WriteProgram(u"\\Windows\\GifPlayer.exe", std::nullopt);
  cesim::host::RegisterProgram(u"\\Windows\\GifPlayer.exe", [](HINSTANCE, LPWSTR cmd, int) {
    {
      // The inner block ends the lock before ProgramReady is called.
      std::lock_guard<std::mutex> lock(g_runsMutex);
      g_gifRuns.push_back(cmd);
    }
    cesim::host::ProgramReady();
    return 0;
  });
  WriteProgram(u"\\Windows\\Camera.exe", std::nullopt);
  cesim::host::RegisterProgram(u"\\Windows\\Camera.exe", [](HINSTANCE, LPWSTR, int) {
    ++g_cameraRuns;
    cesim::host::ProgramReady();
    return 0;
  });
}

void FrameDevice::TearDown() {
  // The windows go first: the module's procedures are in them.
  gallery_.Close();
  Pump();
  if (host_) {
    // A test may have made these two calls already, as AHookedDetailViewKeepsTheModuleLoaded does,
    // so they can run twice. The fixture's own reference from Open is released after the host has
    // let go of the site.
    host_->SetSite(nullptr);
    host_->ReleaseSiteObject();
    if (site_) site_->Release();
    site_ = nullptr;
    host_.reset();
  }
  if (reader_) CloseMsgQueue(reader_);
  reader_ = nullptr;
  cesim::host::StopPrograms(2000);
  ModuleDevice::TearDown();
  cesim::host::UnregisterProgram(u"\\Windows\\GifPlayer.exe");
  cesim::host::UnregisterProgram(u"\\Windows\\Camera.exe");
  cesim::host::camera::Reset();
}

void FrameDevice::EnableAutomation() {
  reader_ = OpenAutomationReader();
  ASSERT_NE(reader_, nullptr);
}

// Empties the queue without waiting; with no reader opened by EnableAutomation the result is
// empty. A message is 228 bytes: a name of 48 UTF-16 units (0 to 95), a type (96 to 99), then a
// value of up to 64 units from 100, and 100 + 128 = 228.
std::vector<State> FrameDevice::TakeStates() {
  std::vector<State> out;
  for (;;) {
    uint8_t buf[1024];
    DWORD n = 0, flags = 0;
    if (reader_ == nullptr || !ReadMsgQueue(reader_, buf, sizeof buf, &n, 0, &flags)) break;
    EXPECT_EQ(n, 228u);
    if (n != 228) break;
    State s;
    const char16_t *name = reinterpret_cast<const char16_t *>(buf);
    // A name that fills its field has no terminator, so the count bounds the loop as well.
    for (int i = 0; i < 48 && name[i]; ++i) s.name += name[i];
    // Little-endian: bytes 2, 1, 0, 0 give 258. The top byte is widened to unsigned first, since
    // shifting it by 24 as an int could reach the sign bit.
    uint32_t type = buf[96] | buf[97] << 8 | buf[98] << 16 | uint32_t(buf[99]) << 24;
    s.text = type == 1;
    if (s.text) {
      const char16_t *v = reinterpret_cast<const char16_t *>(buf + 100);
      for (int i = 0; i < 64 && v[i]; ++i) s.value += v[i];
    } else {
      s.number = int32_t(buf[100] | buf[101] << 8 | buf[102] << 16 | uint32_t(buf[103]) << 24);
    }
    out.push_back(s);
  }
  return out;
}

void FrameDevice::Open(const std::u16string &folder, HWND host) {
  pimg::GalleryOptions options;
  options.folder = folder;
  options.host = host;
  // The gallery must not load the module itself: the recorders have to be in place first, and
  // host_ loads it below.
  options.loadPlugIn = false;
  ASSERT_TRUE(gallery_.Open(GetModuleHandleW(nullptr), options));
  g_frameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(gallery_.frame(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameRecorder)));
  g_paneProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(gallery_.pane(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneRecorder)));
  host_.reset(new gallery::ModuleHost(kModule));
  ASSERT_EQ(host_->Load(), S_OK);
  ASSERT_EQ(host_->CreateSiteObject(), S_OK);
  site_ = new gallery::SiteWindow(gallery_.listView());
  ASSERT_EQ(host_->SetSite(site_), S_OK);
  // Delivers what start-up posted, then drops its debug output and log entries, so a test sees
  // only what it causes.
  Pump();
  TakePort();
  g_seen.clear();
}

// Call this once for each new detail view, before the module hooks it. A second call with the
// recorder in place would save the recorder as its own next procedure, and it would call itself
// without end.
void FrameDevice::RecordDetailView() {
  HWND d = gallery_.detailView();
  ASSERT_NE(d, nullptr);
  g_detailProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(d, GWLP_WNDPROC, DetailRecorderAddress()));
}

// Goes in steps of at most 10 ms, so 25 runs as 10, 10, 5. Pending WM_TIMER messages of one timer
// merge, so a single jump of 300 ms could show one tick of a 100 ms timer instead of three.
void FrameDevice::Wait(DWORD ms) {
  for (DWORD t = 0; t < ms; t += 10) {
    cesim::host::AdvanceClock(ms - t < 10 ? ms - t : 10);
    Pump();
  }
}

int FrameDevice::Pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

void FrameDevice::Select(int index) {
  ListView_SetItemState(gallery_.listView(), index, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

int FrameDevice::IndexOf(const std::u16string &name) const {
  HWND lv = gallery_.listView();
  int n = ListView_GetItemCount(lv);
  // The grid's items carry no label: the name is that of the record's path.
  for (int i = 0; i < n; ++i) {
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    if (!ListView_GetItem(lv, &it) || !it.lParam) continue;
    std::u16string path = pimg::RecordPath(reinterpret_cast<const pimg::GalleryItemRecord *>(it.lParam));
    size_t sep = path.find_last_of(u'\\');
    if (path.substr(sep == std::u16string::npos ? 0 : sep + 1) == name) return i;
  }
  return -1;
}

std::vector<Seen> FrameDevice::Only(char who, UINT msg) const {
  std::vector<Seen> out;
  for (const Seen &s : g_seen)
    if (s.who == who && s.msg == msg) out.push_back(s);
  return out;
}

std::vector<std::u16string> FrameDevice::Lines() { return LogLines(TakePort()); }

bool FrameDevice::Has(const std::vector<std::u16string> &lines, const std::u16string &text) {
  for (const std::u16string &l : lines)
    if (l.find(text) != std::u16string::npos) return true;
  return false;
}

// Programs are stopped before the list is read, so call this after the action under test. Runs add
// up from SetUp on; reading does not clear them, and the same holds for CameraRuns.
std::vector<std::u16string> FrameDevice::GifPlayerRuns() {
  cesim::host::StopPrograms(2000);
  std::lock_guard<std::mutex> lock(g_runsMutex);
  return g_gifRuns;
}

int FrameDevice::CameraRuns() {
  cesim::host::StopPrograms(2000);
  return g_cameraRuns.load();
}

void FrameDevice::RemoveGifPlayer() { fs::remove(HostPath("Windows/GifPlayer.exe")); }

}  // namespace frame_test
