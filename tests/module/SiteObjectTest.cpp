// The site object: its interfaces, reference counting and the SetSite/GetSite
// protocol, with a site whose window query the test controls.
#include <gmock/gmock.h>

#include "ModuleDevice.h"

namespace galvex_test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// A site as the gallery hands it over: an IOleWindow.  Reference counting is
// real (and checked); the window query and QueryInterface are mocked.
class MockSite : public IOleWindow {
 public:
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  MOCK_METHOD(HRESULT, QueryInterface, (REFIID riid, void **ppv), (override));
  MOCK_METHOD(HRESULT, GetWindow, (HWND * phwnd), (override));
  MOCK_METHOD(HRESULT, ContextSensitiveHelp, (BOOL fEnterMode), (override));

  LONG refs = 1;  // the test's own reference
};

class SiteObjectTest : public ModuleDevice {
 protected:
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
    ASSERT_EQ(host_.Load(), S_OK);
    ASSERT_EQ(host_.CreateSiteObject(), S_OK);
    object_ = host_.siteObject();
    TakePort();
  }
  void TearDown() override {
    host_.ReleaseSiteObject();
    host_.Unload();
    ModuleDevice::TearDown();
  }
  HRESULT CanUnloadNow() { return host_.CanUnloadNow(); }

  gallery::ModuleHost host_{kModule};
  IObjectWithSite *object_ = nullptr;
};

TEST_F(SiteObjectTest, QueryInterface) {
  const struct {
    const IID *iid;
    HRESULT expected;
  } cases[] = {
      {&IID_IUnknown, S_OK},          {&IID_IObjectWithSite, S_OK},   {&IID_IContextMenu, E_NOINTERFACE},
      {&IID_IClassFactory, E_NOINTERFACE}, {&IID_IOleWindow, E_NOINTERFACE},
  };
  for (const auto &c : cases) {
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(object_->QueryInterface(*c.iid, &out), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(out, static_cast<void *>(object_));
      EXPECT_EQ(object_->Release(), 1u);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(object_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object_->AddRef(), 2u);
  EXPECT_EQ(object_->Release(), 1u);
}

TEST_F(SiteObjectTest, FailedWindowQueryKeepsTheSite) {
  MockSite site;
  EXPECT_CALL(site, GetWindow(_)).WillOnce(Return(E_ACCESSDENIED));
  EXPECT_EQ(object_->SetSite(&site), E_ACCESSDENIED);
  EXPECT_EQ(site.refs, 2);

  // GetSite answers through the held site.
  void *out = nullptr;
  EXPECT_CALL(site, QueryInterface(_, &out))
      .WillOnce(DoAll(SetArgPointee<1>(static_cast<void *>(&site)), Return(S_OK)));
  EXPECT_EQ(object_->GetSite(IID_IOleWindow, &out), S_OK);
  EXPECT_EQ(out, static_cast<void *>(&site));
  EXPECT_EQ(object_->GetSite(IID_IOleWindow, nullptr), E_POINTER);

  EXPECT_EQ(object_->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1);
  out = reinterpret_cast<void *>(1);
  EXPECT_EQ(object_->GetSite(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  // Nothing was hooked, nothing logged.
  EXPECT_TRUE(TakePort().empty());
}

TEST_F(SiteObjectTest, OnlyTheFirstSiteIsAskedForItsWindow) {
  MockSite first, second;
  // A handle that is no window: the query succeeds, the hook installer
  // finds no list view and does nothing.
  EXPECT_CALL(first, GetWindow(_))
      .WillOnce(DoAll(SetArgPointee<0>(reinterpret_cast<HWND>(0x1234)), Return(S_OK)));
  EXPECT_CALL(second, GetWindow(_)).Times(0);
  EXPECT_EQ(object_->SetSite(&first), S_OK);
  EXPECT_EQ(first.refs, 2);

  EXPECT_EQ(object_->SetSite(&second), S_OK);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 2);

  // Releasing the last reference releases the held site too.
  host_.ReleaseSiteObject();
  object_ = nullptr;
  EXPECT_EQ(second.refs, 1);
  EXPECT_EQ(CanUnloadNow(), S_OK);
  EXPECT_TRUE(TakePort().empty());
}

TEST_F(SiteObjectTest, TheSameSiteAgainIsHeldOnce) {
  MockSite site;
  EXPECT_CALL(site, GetWindow(_)).WillOnce(Return(E_FAIL));
  EXPECT_EQ(object_->SetSite(&site), E_FAIL);
  EXPECT_EQ(object_->SetSite(&site), S_OK);
  EXPECT_EQ(site.refs, 2);
  EXPECT_EQ(object_->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1);
  // After a null site the next one is asked again.
  EXPECT_CALL(site, GetWindow(_)).WillOnce(Return(E_NOTIMPL));
  EXPECT_EQ(object_->SetSite(&site), E_NOTIMPL);
  EXPECT_EQ(object_->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1);
}

TEST_F(SiteObjectTest, GallerysSiteProtocolLeavesNothingAlive) {
  gallery::SiteWindow *site = new gallery::SiteWindow(nullptr);
  EXPECT_EQ(host_.SetSite(site), S_OK);
  EXPECT_EQ(site->getWindowCalls(), 1);
  EXPECT_EQ(site->refs(), 2);
  EXPECT_EQ(host_.SetSite(nullptr), S_OK);
  EXPECT_EQ(site->refs(), 1);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(host_.ReleaseSiteObject(), 0u);
  object_ = nullptr;
  EXPECT_EQ(CanUnloadNow(), S_OK);
  site->Release();
}

}  // namespace
}  // namespace galvex_test
