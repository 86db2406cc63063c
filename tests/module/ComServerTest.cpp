// The module as an in-process COM server: its exports, the entry point's log
// lines, the class object and the count of live objects.
#include "ModuleDevice.h"

#include <algorithm>

namespace galvex_test {
namespace {

const CLSID kOtherClsid = {0xD5DA6C41, 0xD942, 0x4A15, {0xA8, 0x57, 0x70, 0xA5, 0xF5, 0x69, 0xB6, 0x4E}};

// Loads the module through a host and calls its exports as COM would. Object lifetime is checked
// by two means: the count that Release returns, and canUnloadNow_, which gives S_FALSE while an
// object of the module is alive. Each test has to release what it got before TearDown unloads the
// module, since the objects' code lies in it.
class ComServerTest : public ModuleDevice {
 protected:
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();  // no first-run notices
    ASSERT_EQ(host_.Load(), S_OK);
    getClassObject_ = As<LPFNGETCLASSOBJECT>(host_.Export(u"DllGetClassObject"));
    canUnloadNow_ = As<LPFNCANUNLOADNOW>(host_.Export(u"DllCanUnloadNow"));
    // Both pointers are called without a further check in the tests, so a missing export has to
    // stop the test here.
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
    TakePort();
  }
  void TearDown() override {
    host_.Unload();
    ModuleDevice::TearDown();
  }
  IClassFactory *Factory() {
    IClassFactory *f = nullptr;
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // callers see null and stop there. On success the caller owns one reference.
    EXPECT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IClassFactory, reinterpret_cast<void **>(&f)), S_OK);
    return f;
  }

  gallery::ModuleHost host_{kModule};
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
  LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
};

TEST_F(ComServerTest, ExportsByNameAndOrdinalAreTheDefFilesList) {
  HMODULE m = host_.module();
  const struct {
    const char16_t *name;
    WORD ordinal;
  } exports[] = {{u"DllCanUnloadNow", 1}, {u"DllGetClassObject", 2}, {u"DllRegisterServer", 3}};
  for (const auto &e : exports) {
    FARPROC byName = GetProcAddressW(m, e.name);
    EXPECT_NE(byName, nullptr) << Utf8(e.name);
    // Name and ordinal must lead to the same address, so that a client bound by number reaches the
    // same function.
    EXPECT_EQ(GetProcAddressW(m, MAKEINTRESOURCEW(e.ordinal)), byName) << Utf8(e.name);
  }
  EXPECT_EQ(GetProcAddressW(m, u"DllUnregisterServer"), nullptr);
  EXPECT_EQ(GetProcAddressW(m, u"DebLogPrint"), nullptr);
  // One past the last ordinal: the three exports are the whole list.
  EXPECT_EQ(GetProcAddressW(m, MAKEINTRESOURCEW(4)), nullptr);
}

TEST_F(ComServerTest, EntryPointLogsAttachAndDetach) {
  // A second instance in another process sees the same sequence as the first.
  DWORD other = StartProgram(u"\\windows\\pimg.exe");
  // The fixture has already loaded the module in the first process, where another load would only
  // raise its reference count and not run the attach again.
  ASSERT_NE(other, 0u);
  {
    gallery::ModuleHost second(kModule);
    ASSERT_EQ(second.Load(), S_OK);
    EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                              RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"),
                              u"[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n",
                              kThumbClassRegistered,
                          }));
    // Unloaded by hand inside the block, so that the result is checked and the detach lines are
    // ready for the next TakePort.
    ASSERT_TRUE(second.Unload());
  }
  // The entry point registers its zone at every call: the detach call gets
  // the logger's notice for the zone that is already registered.
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                            u"[.\\Galvex#20][86][Lumora]DebLog SourcID 86 already registered with name Lumora\n",
                            u"[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n",
                        }));
}

// The overlay window class belongs to the module's instance while it is
// loaded: gone after the last FreeLibrary, so that a load at the same handle
// (as the device maps a library at the same address again) registers it
// afresh; when that instance holds the name already, the registration fails
// with its own line on the debug port.
TEST_F(ComServerTest, OverlayClassLivesAsLongAsTheModule) {
  cesim::host::ReuseLibraryHandles(true);
  const HINSTANCE instance = host_.module();
  WNDCLASSW wc = {};
  ASSERT_TRUE(GetClassInfoW(instance, u"ThumbWndClass", &wc));
  EXPECT_EQ(wc.hInstance, instance);
  EXPECT_EQ(wc.style, UINT(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(wc.hbrBackground, GetStockObject(WHITE_BRUSH));
  ASSERT_TRUE(host_.Unload());
  EXPECT_FALSE(GetClassInfoW(instance, u"ThumbWndClass", &wc));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
  TakePort();

  ASSERT_EQ(host_.Load(), S_OK);
  ASSERT_EQ(host_.module(), instance);
  std::vector<std::u16string> port = TakePort();
  EXPECT_NE(std::find(port.begin(), port.end(), kThumbClassRegistered), port.end());
  ASSERT_TRUE(host_.Unload());

  WNDCLASSW taken = {};
  taken.lpfnWndProc = DefWindowProcW;
  taken.hInstance = instance;
  taken.lpszClassName = u"ThumbWndClass";
  ASSERT_NE(RegisterClassW(&taken), 0);
  TakePort();
  ASSERT_EQ(host_.Load(), S_OK);
  ASSERT_EQ(host_.module(), instance);
  port = TakePort();
  EXPECT_EQ(std::find(port.begin(), port.end(), kThumbClassRegistered), port.end());
  EXPECT_NE(std::find(port.begin(), port.end(), u"[CVideoThumbWnd::RegisterWndClass] / RegisterClass Failed \r\n"),
            port.end());
}

TEST_F(ComServerTest, GetClassObjectRefusesOtherClassesAndBadArguments) {
  // A non-null start value, so that the null found afterwards proves the call cleared the output.
  void *out = reinterpret_cast<void *>(1);
  EXPECT_EQ(getClassObject_(kOtherClsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // An interface id in the place of the class id is just another unknown class.
  EXPECT_EQ(getClassObject_(IID_IClassFactory, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IClassFactory, nullptr), E_INVALIDARG);

  // The class object serves IUnknown and IClassFactory only; a refused
  // interface leaves no object alive.
  out = reinterpret_cast<void *>(1);
  EXPECT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IObjectWithSite, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  IUnknown *unk = nullptr;
  ASSERT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IUnknown, reinterpret_cast<void **>(&unk)), S_OK);
  // The class object itself counts as a live object, even before it has made anything.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(unk->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServerTest, EachCallMakesItsOwnClassObjectAndCountsIt) {
  IClassFactory *a = Factory();
  IClassFactory *b = Factory();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  // LockServer does not hold the module.
  EXPECT_EQ(a->LockServer(TRUE), S_OK);
  EXPECT_EQ(a->LockServer(FALSE), S_OK);
  // This lock stays unmatched. If locks counted, the last canUnloadNow_ below could not return
  // S_OK.
  EXPECT_EQ(a->LockServer(TRUE), S_OK);
  EXPECT_EQ(a->Release(), 0u);
  // One of the two objects is left, so the module is still in use.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServerTest, ClassObjectReferenceCountingAndInterfaces) {
  IClassFactory *f = Factory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->AddRef(), 2u);

  void *out = nullptr;
  EXPECT_EQ(f->QueryInterface(IID_IUnknown, &out), S_OK);
  // Both interfaces give the same pointer, as COM's identity rule demands for IUnknown.
  EXPECT_EQ(out, static_cast<void *>(f));
  EXPECT_EQ(f->QueryInterface(IID_IClassFactory, &out), S_OK);
  EXPECT_EQ(out, static_cast<void *>(f));
  out = reinterpret_cast<void *>(1);
  EXPECT_EQ(f->QueryInterface(IID_IObjectWithSite, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

  // The count stood at 4: one from Factory(), one from AddRef and one from each of the two
  // successful queries. The refused queries added none, so four releases lead to 0.
  EXPECT_EQ(f->Release(), 3u);
  EXPECT_EQ(f->Release(), 2u);
  EXPECT_EQ(f->Release(), 1u);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(f->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServerTest, CreateInstanceResults) {
  IClassFactory *f = Factory();
  ASSERT_NE(f, nullptr);

  EXPECT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, nullptr), E_INVALIDARG);

  // Aggregation is refused and the output is left alone.
  void *out = reinterpret_cast<void *>(1);
  // A non-null outer object is enough to ask for aggregation; the class object serves because it
  // is at hand.
  EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown *>(f), IID_IObjectWithSite, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, reinterpret_cast<void *>(1));

  // An interface the site object does not have: no object stays.
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  // Unlike the aggregation case above, a refused interface clears the output.
  EXPECT_EQ(out, nullptr);

  IObjectWithSite *site = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void **>(&site)), S_OK);
  ASSERT_NE(site, nullptr);
  // The site object does not need its class object: the class object goes first and the module
  // stays in use.
  EXPECT_EQ(f->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the site object is alive
  EXPECT_EQ(site->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServerTest, OutOfMemoryForTheObjects) {
  void *out = reinterpret_cast<void *>(1);
  // Armed directly before the call, so that the failure hits the class object's allocation. The
  // call uses it up: Factory() below succeeds without a reset.
  cesim::host::FailAllocations(0, 1);
  EXPECT_EQ(getClassObject_(gallery::kClsidPixBho, IID_IClassFactory, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  IClassFactory *f = Factory();
  ASSERT_NE(f, nullptr);
  // Armed only after the class object exists, so that the failure reaches the object it creates.
  cesim::host::FailAllocations(0, 1);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, &out), E_OUTOFMEMORY);
  // Ends the simulated failures before the clean-up.
  cesim::host::FailAllocations(0, 0);
  EXPECT_EQ(f->Release(), 0u);
  // The failed creation left nothing in the count of live objects.
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServerTest, RegisterServerWritesNothing) {
  typedef HRESULT(STDAPICALLTYPE * RegisterFn)();
  RegisterFn reg = As<RegisterFn>(host_.Export(u"DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  // The three roots as text, taken before the call: a key or value that the call added, changed or
  // removed would make the second text differ.
  std::string before = Snapshot(HKEY_LOCAL_MACHINE) + Snapshot(HKEY_CLASSES_ROOT) + Snapshot(HKEY_CURRENT_USER);
  EXPECT_EQ(reg(), S_OK);
  EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE) + Snapshot(HKEY_CLASSES_ROOT) + Snapshot(HKEY_CURRENT_USER), before);
  EXPECT_TRUE(TakePort().empty());
}

}  // namespace
}  // namespace galvex_test
