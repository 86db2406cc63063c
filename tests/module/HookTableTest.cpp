// The hook table: installing the hooks on a gallery-like window hierarchy
// through the site object, the five slots, and the unhooking in WM_DESTROY.
#include <algorithm>

#include "ModuleDevice.h"

namespace galvex_test {
namespace {

const std::u16string kListClass = u"Gallery.SysListView32";

// What the "gallery's own" procedures saw.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LONG_PTR procDuringMessage;  // the window's GWL_WNDPROC while the message was handled
};
std::vector<Seen> g_seen;

LRESULT CALLBACK GalleryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY || msg >= WM_USER)
    g_seen.push_back({hwnd, msg, wParam, lParam, GetWindowLongPtrW(hwnd, GWLP_WNDPROC)});
  if (msg >= WM_USER) return static_cast<LRESULT>(msg - WM_USER + 1000);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const LONG_PTR kGalleryProc = reinterpret_cast<LONG_PTR>(GalleryProc);

struct Hierarchy {
  HWND frame = nullptr, pane = nullptr, list = nullptr;
};

class HookTableTest : public ModuleDevice {
 protected:
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
    g_seen.clear();
    for (const std::u16string &name : {std::u16string(u"TestFrame"), std::u16string(u"TestPane"), kListClass,
                                       std::u16string(u"syslistview32"), std::u16string(u"SysListView3")}) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = GalleryProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = name.c_str();
      ASSERT_NE(RegisterClassW(&wc), 0) << Utf8(name);
    }
    ASSERT_EQ(host_.Load(), S_OK);
    getClassObject_ = As<LPFNGETCLASSOBJECT>(host_.Export(u"DllGetClassObject"));
    TakePort();
  }
  void TearDown() override {
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    host_.Unload();
    ModuleDevice::TearDown();
  }

  HWND Make(const std::u16string &cls, HWND parent) {
    HWND w = CreateWindowExW(0, cls.c_str(), u"", parent ? WS_CHILD | WS_VISIBLE : WS_VISIBLE, 0, 0, 240, 320,
                             parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(w, nullptr) << Utf8(cls);
    if (parent == nullptr) windows_.push_back(w);
    return w;
  }
  Hierarchy MakeGallery(const std::u16string &listClass = kListClass) {
    Hierarchy h;
    h.frame = Make(u"TestFrame", nullptr);
    h.pane = Make(u"TestPane", h.frame);
    h.list = Make(listClass, h.pane);
    return h;
  }

  // The gallery's protocol with one site object whose site answers `window`.
  void HandOver(HWND window) {
    IClassFactory *factory = nullptr;
    ASSERT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    IObjectWithSite *object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void **>(&object)), S_OK);
    factory->Release();
    gallery::SiteWindow *site = new gallery::SiteWindow(window);
    EXPECT_EQ(object->SetSite(site), S_OK);
    EXPECT_EQ(object->SetSite(nullptr), S_OK);
    EXPECT_EQ(object->Release(), 0u);
    site->Release();
  }

  static bool Hooked(HWND w) { return GetWindowLongPtrW(w, GWLP_WNDPROC) != kGalleryProc; }
  static std::u16string Line(const std::u16string &text) { return u"[A][R][pimg][Lumora]" + text + u"\n"; }

  gallery::ModuleHost host_{kModule};
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
  std::vector<HWND> windows_;
};

TEST_F(HookTableTest, HooksTheListViewAndTheFrameAboveIt) {
  Hierarchy g = MakeGallery();
  SetWindowLongPtrW(g.list, GWLP_USERDATA, 0x55);
  HandOver(g.list);

  ASSERT_TRUE(Hooked(g.list));
  ASSERT_TRUE(Hooked(g.frame));
  EXPECT_FALSE(Hooked(g.pane));
  const LONG_PTR listProc = GetWindowLongPtrW(g.list, GWLP_WNDPROC);
  const LONG_PTR frameProc = GetWindowLongPtrW(g.frame, GWLP_WNDPROC);
  EXPECT_NE(listProc, frameProc);
  // The record's address is the list view's user data now.
  LONG_PTR userData = GetWindowLongPtrW(g.list, GWLP_USERDATA);
  EXPECT_NE(userData, 0x55);
  EXPECT_NE(userData, 0);

  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            Line(u"CHookPix::Hook hWndListView = " + Hex8(reinterpret_cast<uintptr_t>(g.list))),
                            Line(u"CHookPix::Hook spfnOrigListViewWndProc = " + Hex8(kGalleryProc)),
                            Line(u"CHookPix::Hook ListViewWndProc = " + Hex8(listProc)),
                            Line(u"CHookPix::Hook spfnOrigPixWndProc = " + Hex8(kGalleryProc)),
                            Line(u"CHookPix::Hook PixWndProc = " + Hex8(frameProc)),
                            u"[AutoTestLib] Inittialize called by Lumora\n",
                            u"[AutoTestLib] Lumora auto test disabled from registry\n",
                        }));

  // Every other message reaches the gallery's procedures unchanged, with their results.
  EXPECT_EQ(SendMessageW(g.list, WM_USER + 5, 11, 12), 1005);
  EXPECT_EQ(SendMessageW(g.frame, WM_USER + 7, 13, 14), 1007);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].hwnd, g.list);
  EXPECT_EQ(g_seen[0].wParam, 11u);
  EXPECT_EQ(g_seen[0].lParam, 12);
  EXPECT_EQ(g_seen[1].hwnd, g.frame);
  EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_USER + 7));
  EXPECT_TRUE(TakePort().empty());
}

TEST_F(HookTableTest, OnlyListViewClassesAreHooked) {
  const struct {
    const char16_t *cls;
    bool hooked;
  } cases[] = {{u"Gallery.SysListView32", true}, {u"syslistview32", false}, {u"SysListView3", false},
               {u"TestPane", false}};
  for (const auto &c : cases) {
    Hierarchy g = MakeGallery(c.cls);
    HandOver(g.list);
    EXPECT_EQ(Hooked(g.list), c.hooked) << Utf8(c.cls);
    EXPECT_EQ(Hooked(g.frame), c.hooked) << Utf8(c.cls);
    EXPECT_EQ(TakePort().empty(), !c.hooked) << Utf8(c.cls);
  }
  // A handle that is no window at all.
  HandOver(reinterpret_cast<HWND>(0x7777));
  EXPECT_TRUE(TakePort().empty());
}

TEST_F(HookTableTest, FiveSlotsAndTheirReuse) {
  std::vector<Hierarchy> galleries;
  for (int i = 0; i < 6; ++i) galleries.push_back(MakeGallery());
  for (int i = 0; i < 6; ++i) HandOver(galleries[i].list);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Hooked(galleries[i].list)) << i;
  EXPECT_FALSE(Hooked(galleries[5].list));
  EXPECT_FALSE(Hooked(galleries[5].frame));
  // Every slot's record is found by its frame and by its list view.
  TakePort();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(SendMessageW(galleries[i].frame, WM_USER + i, 0, 0), 1000 + i) << "slot " << i;
    EXPECT_EQ(SendMessageW(galleries[i].list, WM_USER + i, 0, 0), 1000 + i) << "slot " << i;
  }
  EXPECT_TRUE(TakePort().empty()) << "no \"No Hook Match.\" line";

  // Destroying a hooked frame frees its slot for the next list view.
  DestroyWindow(galleries[2].frame);
  TakePort();
  HandOver(galleries[5].list);
  EXPECT_TRUE(Hooked(galleries[5].list));
  EXPECT_TRUE(Hooked(galleries[5].frame));
  // The other records still find their windows.
  EXPECT_EQ(SendMessageW(galleries[0].frame, WM_USER, 0, 0), 1000);
  EXPECT_EQ(SendMessageW(galleries[4].list, WM_USER, 0, 0), 1000);
  EXPECT_EQ(SendMessageW(galleries[5].frame, WM_USER, 0, 0), 1000);
}

TEST_F(HookTableTest, DestroyingTheFrameUnhooksAndFreesTheRecord) {
  Hierarchy g = MakeGallery();
  HandOver(g.list);
  const LONG_PTR frameProc = GetWindowLongPtrW(g.frame, GWLP_WNDPROC);
  const LONG_PTR listProc = GetWindowLongPtrW(g.list, GWLP_WNDPROC);
  TakePort();
  g_seen.clear();

  // The site object is gone, but the windows still run the module's code.
  EXPECT_EQ(host_.CanUnloadNow(), S_FALSE);
  ASSERT_TRUE(DestroyWindow(g.frame));
  EXPECT_EQ(host_.CanUnloadNow(), S_OK);
  // The frame gets WM_DESTROY before its children: the record goes with the
  // frame and gives the list view its procedure back first, so the list
  // view's own WM_DESTROY still reaches the gallery.
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            Line(u"HP_PixWndProc WM_DESTROY spfnOrigPixWndProc = " + Hex8(kGalleryProc)),
                            Line(u"HP_PixWndProc SetWindowLong nRetVal = " + Hex8(frameProc)),
                            Line(u"ReleaseHookRecord spfnOrigListViewWndProc = " + Hex8(kGalleryProc)),
                            Line(u"ReleaseHookRecord SetWindowLong nRetVal = " + Hex8(listProc)),
                            u"[AutoTestLib] Deinitialize\n",
                        }));
  ASSERT_EQ(g_seen.size(), 3u);  // the frame's, the pane's and the list view's WM_DESTROY
  EXPECT_EQ(g_seen[0].hwnd, g.frame);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(g_seen[0].procDuringMessage, kGalleryProc);  // restored before the gallery saw it
  EXPECT_EQ(g_seen[1].hwnd, g.pane);
  EXPECT_EQ(g_seen[2].hwnd, g.list);
  EXPECT_EQ(g_seen[2].procDuringMessage, kGalleryProc);
}

TEST_F(HookTableTest, DestroyingTheListViewFirstKeepsTheRecord) {
  Hierarchy g = MakeGallery();
  HandOver(g.list);
  const LONG_PTR listProc = GetWindowLongPtrW(g.list, GWLP_WNDPROC);
  const LONG_PTR frameProc = GetWindowLongPtrW(g.frame, GWLP_WNDPROC);
  TakePort();
  g_seen.clear();

  ASSERT_TRUE(DestroyWindow(g.list));
  EXPECT_EQ(host_.CanUnloadNow(), S_FALSE);  // the frame is still hooked
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            Line(u"HP_ListViewWndProc WM_DESTROY spfnOrigListViewWndProc = " + Hex8(kGalleryProc)),
                            Line(u"HP_ListViewWndProc SetWindowLong nRetVal = " + Hex8(listProc)),
                        }));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(g_seen[0].procDuringMessage, kGalleryProc);

  // The frame is still hooked; its destruction frees the record.
  EXPECT_EQ(GetWindowLongPtrW(g.frame, GWLP_WNDPROC), frameProc);
  EXPECT_EQ(SendMessageW(g.frame, WM_USER + 1, 0, 0), 1001);
  ASSERT_TRUE(DestroyWindow(g.frame));
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            Line(u"HP_PixWndProc WM_DESTROY spfnOrigPixWndProc = " + Hex8(kGalleryProc)),
                            Line(u"HP_PixWndProc SetWindowLong nRetVal = " + Hex8(frameProc)),
                            u"[AutoTestLib] Deinitialize\n",
                        }));
}

TEST_F(HookTableTest, ListViewWithoutParentOccupiesItsSlot) {
  for (int i = 0; i < 5; ++i) {
    HWND orphan = Make(kListClass, nullptr);
    HandOver(orphan);
    EXPECT_FALSE(Hooked(orphan));
    EXPECT_EQ(TakePort(), std::vector<std::u16string>{Line(u"CHookPix::Hook hWndListView = " +
                                                           Hex8(reinterpret_cast<uintptr_t>(orphan)))});
  }
  // The table is full now.
  Hierarchy g = MakeGallery();
  HandOver(g.list);
  EXPECT_FALSE(Hooked(g.list));
  EXPECT_TRUE(TakePort().empty());
  // Records without windows do not hold the module; unloading frees them.
  EXPECT_EQ(host_.CanUnloadNow(), S_OK);
}

TEST_F(HookTableTest, OutOfMemoryForRecords) {
  Hierarchy g = MakeGallery();
  // One failure: the next free slot is tried and succeeds.
  IClassFactory *factory = nullptr;
  ASSERT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
  IObjectWithSite *object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void **>(&object)), S_OK);
  gallery::SiteWindow *site = new gallery::SiteWindow(g.list);
  cesim::host::FailAllocations(0, 1);
  EXPECT_EQ(object->SetSite(site), S_OK);
  cesim::host::FailAllocations(0, 0);
  EXPECT_TRUE(Hooked(g.list));
  EXPECT_EQ(object->SetSite(nullptr), S_OK);

  // Every slot's allocation fails: nothing is hooked, SetSite still succeeds.
  Hierarchy h = MakeGallery();
  IObjectWithSite *second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void **>(&second)), S_OK);
  gallery::SiteWindow *site2 = new gallery::SiteWindow(h.list);
  TakePort();
  cesim::host::FailAllocations(0, 5);
  EXPECT_EQ(second->SetSite(site2), S_OK);
  cesim::host::FailAllocations(0, 0);
  EXPECT_FALSE(Hooked(h.list));
  EXPECT_TRUE(TakePort().empty());
  EXPECT_EQ(second->SetSite(nullptr), S_OK);

  second->Release();
  object->Release();
  factory->Release();
  site->Release();
  site2->Release();
}

TEST_F(HookTableTest, AutomationChannelFollowsTheHookedFrames) {
  SetDword(u"Software\\Norva\\UnitTester\\Lumora", u"AutoTestEnable", 1);
  Hierarchy a = MakeGallery(), b = MakeGallery();
  HandOver(a.list);
  std::vector<std::u16string> port = TakePort();
  EXPECT_EQ(port.back(), u"[AutoTestLib] Inittialize called by Lumora\n");
  // The channel is open already: the second installation adds no line.
  HandOver(b.list);
  port = TakePort();
  EXPECT_EQ(port.size(), 5u);
  EXPECT_EQ(LogLines(port).size(), 5u);
  // The first frame's destruction closes the channel.
  DestroyWindow(a.frame);
  port = TakePort();
  EXPECT_NE(std::find(port.begin(), port.end(), u"[AutoTestLib] Deinitialize\n"), port.end());
}

}  // namespace
}  // namespace galvex_test
