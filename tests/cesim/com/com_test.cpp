// The COM library: per-thread initialisation, object creation through the
// registry and through host-registered classes, GUID texts, and the slot order
// of the platform's interfaces.
#include <gtest/gtest.h>

#include <thread>

#include "../files/TempDevice.h"

#include <cesim/com.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shlobj.h>

namespace {

using cesim_test::TempDevice;

const CLSID CLSID_TestWindow = {0x6C1D2E3F, 0x0A1B, 0x4C5D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};
const CLSID CLSID_Thumbnail = {0x46E80774, 0xC70A, 0x4C94, {0x99, 0xDA, 0x8F, 0x1F, 0x46, 0x89, 0x14, 0xDB}};

class Com : public ::testing::Test {
 protected:
  // initialised_ holds the successful Init calls not yet undone, and the loop undoes that many. A
  // test that calls CoUninitialize itself must set the count to 0, or this would leave COM too
  // often.
  void TearDown() override {
    while (initialised_-- > 0) CoUninitialize();
  }
  // S_FALSE is a success too and is counted, since it needs a matching CoUninitialize. A refused
  // mode change is not counted.
  HRESULT Init(DWORD mode) {
    HRESULT hr = CoInitializeEx(nullptr, mode);
    if (SUCCEEDED(hr)) ++initialised_;
    return hr;
  }
  // Puts the server library on the scratch device and points the class's InprocServer32 default
  // value at it, which is where CoCreateInstance looks for an in-process server. The GUID in the
  // key must match CLSID_TestWindow here and in the server.
  void RegisterServer() {
    std::filesystem::create_directories(dev.root() / "Windows");
    std::filesystem::copy_file(COMSERVER_PATH, dev.root() / "Windows" / "ComServer.dll");
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                             u"CLSID\\{6C1D2E3F-0A1B-4C5D-8E9F-A0B1C2D3E4F5}\\InprocServer32", 0,
                                             nullptr, 0, 0, nullptr, &key, &disposition));
    const WCHAR path[] = u"\\Windows\\ComServer.dll";
    // The size is in bytes and includes the terminator: 22 characters and the null at two bytes
    // each make 46.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path), sizeof(path)));
    RegCloseKey(key);
  }
  TempDevice dev;
  int initialised_ = 0;
};

TEST_F(Com, InitialisationIsPerThreadWithOneMode) {
  // The first parameter is reserved and must be null. The call goes around Init because nothing is
  // to be counted.
  EXPECT_EQ(E_INVALIDARG, CoInitializeEx(reinterpret_cast<void *>(1), COINIT_MULTITHREADED));
  EXPECT_EQ(S_OK, Init(COINIT_MULTITHREADED));
  EXPECT_EQ(S_FALSE, Init(COINIT_MULTITHREADED));
  // The refused call leaves the count at 2, from the S_OK and the S_FALSE before it.
  EXPECT_EQ(RPC_E_CHANGED_MODE, Init(COINIT_APARTMENTTHREADED));
  HRESULT other = E_FAIL, again = E_FAIL;
  // The new thread may pick the other mode although this one is multithreaded. Its second call
  // fails, so a single CoUninitialize balances it. The results are read after join, when the
  // thread has finished writing them.
  std::thread t([&] {
    other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(S_OK, other);
  EXPECT_EQ(RPC_E_CHANGED_MODE, again);
  // Balanced: after two CoUninitialize calls the thread may choose again.
  CoUninitialize();
  CoUninitialize();
  // Both initialisations were undone by hand, so the count restarts at 0 and the Init below brings
  // it to 1 for TearDown.
  initialised_ = 0;
  EXPECT_EQ(S_OK, Init(COINIT_APARTMENTTHREADED));
}

TEST_F(Com, CreateThroughTheRegistry) {
  RegisterServer();
  // The non-null start value shows that a failing call clears the out pointer and doesn't just
  // leave it alone.
  IOleWindow *window = reinterpret_cast<IOleWindow *>(1);
  // The registry entry already exists, so the failure comes from the missing CoInitializeEx alone.
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_INPROC_SERVER, IID_IOleWindow, reinterpret_cast<void **>(&window)));
  EXPECT_EQ(nullptr, window);
  ASSERT_EQ(S_OK, Init(COINIT_MULTITHREADED));
  EXPECT_EQ(E_NOTIMPL,
            CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_LOCAL_SERVER, IID_IOleWindow, reinterpret_cast<void **>(&window)));
  // RegisterServer wrote an entry for the other class only, so this one is unknown.
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Thumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&window)));
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_INPROC_SERVER, IID_IOleWindow, nullptr));

  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_INPROC_SERVER, IID_IOleWindow, reinterpret_cast<void **>(&window)));
  HWND hwnd = nullptr;
  EXPECT_EQ(S_OK, window->GetWindow(&hwnd));
  EXPECT_EQ(reinterpret_cast<HWND>(0x1234), hwnd);
  IContextMenu *menu = reinterpret_cast<IContextMenu *>(1);
  // The same sentinel check for QueryInterface: TestWindow sets the out pointer to null before it
  // compares the IID.
  EXPECT_EQ(E_NOINTERFACE, window->QueryInterface(IID_IContextMenu, reinterpret_cast<void **>(&menu)));
  EXPECT_EQ(nullptr, menu);
  IUnknown *outer = window;
  IUnknown *unk = nullptr;
  // Any non-null outer object asks for aggregation, which the server's factory refuses; the window
  // made above merely serves as one.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_TestWindow, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&unk)));
  EXPECT_NE(nullptr, GetModuleHandleW(u"ComServer.dll"));

  // The library stays while an object lives and goes with the last CoUninitialize.
  CoFreeUnusedLibraries();
  // The live TestWindow keeps the server's object count above zero, so DllCanUnloadNow answers
  // S_FALSE and the library stays loaded.
  EXPECT_NE(nullptr, GetModuleHandleW(u"ComServer.dll"));
  // The release must come before CoUninitialize, because the object's code lives in the library
  // that is unloaded there.
  window->Release();
  CoUninitialize();
  initialised_ = 0;
  EXPECT_EQ(nullptr, GetModuleHandleW(u"ComServer.dll"));
}

TEST_F(Com, HostProvidedClasses) {
  ASSERT_EQ(S_OK, Init(COINIT_MULTITHREADED));
  RegisterServer();
  int calls = 0;
  // The creator answers with a different error for each IID, so the test can see that its result
  // reaches the caller unchanged and that the requested IID was passed in. The counter proves that
  // both requests ended up here.
  ASSERT_TRUE(cesim::host::RegisterClassCreator(CLSID_Thumbnail, [&](IUnknown *, REFIID riid, void **ppv) {
    ++calls;
    return riid == IID_IUnknown ? E_OUTOFMEMORY : E_NOINTERFACE;
  }));
  IUnknown *unk = nullptr;
  EXPECT_EQ(E_OUTOFMEMORY, CoCreateInstance(CLSID_Thumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&unk)));
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_Thumbnail, nullptr, CLSCTX_ALL, IID_IOleWindow, reinterpret_cast<void **>(&unk)));
  EXPECT_EQ(2, calls);

  // A host class comes before the registry's entry for the same class.
  ASSERT_TRUE(cesim::host::RegisterClassCreator(CLSID_TestWindow, [](IUnknown *, REFIID, void **) { return E_ACCESSDENIED; }));
  EXPECT_EQ(E_ACCESSDENIED, CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&unk)));
  // The first revocation finds the creator and the second has nothing left to remove. After that
  // the registry entry is reached again, so the same request now succeeds.
  EXPECT_TRUE(cesim::host::RevokeClassObject(CLSID_TestWindow));
  EXPECT_FALSE(cesim::host::RevokeClassObject(CLSID_TestWindow));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestWindow, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&unk)));
  unk->Release();
  EXPECT_TRUE(cesim::host::RevokeClassObject(CLSID_Thumbnail));
  // This class never had a registry entry, so without its creator it is simply not registered.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_Thumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&unk)));
  EXPECT_FALSE(cesim::host::RegisterClassObject(CLSID_Thumbnail, nullptr));
}

TEST(ComGuids, TextsAndComparison) {
  WCHAR text[39];
  // The text is 38 characters with braces and hyphens, and the returned 39 includes the
  // terminator. A buffer of 38 is one short and yields 0.
  ASSERT_EQ(39, StringFromGUID2(CLSID_Thumbnail, text, 39));
  EXPECT_EQ(std::u16string(u"{46E80774-C70A-4C94-99DA-8F1F468914DB}"), std::u16string(text));
  EXPECT_EQ(0, StringFromGUID2(CLSID_Thumbnail, text, 38));
  CLSID back = {};
  // Lower-case hex digits parse to the same value as the upper-case text above.
  EXPECT_EQ(S_OK, CLSIDFromString(u"{46e80774-c70a-4c94-99da-8f1f468914db}", &back));
  EXPECT_TRUE(IsEqualGUID(back, CLSID_Thumbnail));
  EXPECT_TRUE(back == CLSID_Thumbnail);
  // Flipping the lowest bit turns the last byte from 0xDB into 0xDA, so the comparison has to
  // reach the final byte to see a difference.
  back.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualCLSID(back, CLSID_Thumbnail));
  EXPECT_TRUE(back != CLSID_Thumbnail);
  // The malformed texts include a missing closing or opening brace, an extra character before or
  // after the closing brace, a digit that is not hexadecimal, and an underscore in place of a
  // hyphen.
  for (LPCOLESTR bad : {u"", u"{46E80774-C70A-4C94-99DA-8F1F468914DB", u"46E80774-C70A-4C94-99DA-8F1F468914DB}",
                        u"{46E80774-C70A-4C94-99DA-8F1F468914DBX}", u"{46E80774-C70A-4C94-99DA-8F1F468914DB}x",
                        u"{46E8077G-C70A-4C94-99DA-8F1F468914DB}", u"{46E80774_C70A-4C94-99DA-8F1F468914DB}"})
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(bad, &back));
  IID iid;
  EXPECT_EQ(S_OK, IIDFromString(u"{FC4801A3-2BA9-11CF-A229-00AA003D7352}", &iid));
  EXPECT_TRUE(iid == IID_IObjectWithSite);
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, GUID{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
  EXPECT_FALSE(IID_IUnknown == IID_IClassFactory);
  void *block = CoTaskMemAlloc(16);
  EXPECT_NE(nullptr, block);
  CoTaskMemFree(block);
}

// Calls slot `n` of an object's method table with no arguments but the object.
template <class R, class... A> R Slot(void *object, int n, A... args) {
  typedef R (*Fn)(void *, A...);
  // The first pointer in the object leads to its method table. Entry n is called with the object
  // as the first argument, standing in for the implicit this.
  return reinterpret_cast<Fn>((*static_cast<void ***>(object))[n])(object, args...);
}

// The slot order is what binary callers (and the module's own use of the site
// as an IOleWindow) rely on.
TEST(ComInterfaces, SlotOrder) {
  // Each method stores its own number in last. For the interfaces' own methods that is the slot
  // plus 0, 10 or 20 for the first, second or third base. InvokeCommand is slot 4 of the third
  // base and stores 24, so a wrong slot or a wrong table shows up as a different number.
  struct Site : IObjectWithSite, IOleWindow, IContextMenu {
    int last = 0;
    STDMETHODIMP QueryInterface(REFIID, void **) override { return last = 0, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return last = 1; }
    STDMETHODIMP_(ULONG) Release() override { return last = 2; }
    STDMETHODIMP SetSite(IUnknown *) override { return last = 3, S_OK; }
    STDMETHODIMP GetSite(REFIID, void **) override { return last = 4, S_OK; }
    STDMETHODIMP GetWindow(HWND *) override { return last = 13, S_OK; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return last = 14, S_OK; }
    STDMETHODIMP QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override { return last = 23, S_OK; }
    STDMETHODIMP InvokeCommand(LPCMINVOKECOMMANDINFO) override { return last = 24, S_OK; }
    STDMETHODIMP GetCommandString(UINT_PTR, UINT, UINT *, LPSTR, UINT) override { return last = 25, S_OK; }
  } s;
  // The casts to the interface types must come before the conversion to void, because each base
  // has its own subobject and its own table. Converting &s directly would give just one address
  // for all three.
  void *ows = static_cast<IObjectWithSite *>(&s);
  void *ow = static_cast<IOleWindow *>(&s);
  void *cm = static_cast<IContextMenu *>(&s);
  // Slots 0 to 2 belong to IUnknown in each table, so an interface's own first method is slot 3.
  Slot<HRESULT>(ows, 3, static_cast<IUnknown *>(nullptr));
  EXPECT_EQ(3, s.last);
  // A reference parameter is passed as an address, so the IID goes in as a pointer here.
  Slot<HRESULT>(ows, 4, static_cast<const IID *>(&IID_IUnknown), static_cast<void **>(nullptr));
  EXPECT_EQ(4, s.last);
  HWND h;
  Slot<HRESULT>(ow, 3, &h);
  EXPECT_EQ(13, s.last);
  Slot<HRESULT>(ow, 4, 0);
  EXPECT_EQ(14, s.last);
  Slot<HRESULT>(cm, 3, static_cast<HMENU>(nullptr), 0u, 0u, 0u, 0u);
  EXPECT_EQ(23, s.last);
  Slot<HRESULT>(cm, 4, static_cast<LPCMINVOKECOMMANDINFO>(nullptr));
  EXPECT_EQ(24, s.last);
  Slot<HRESULT>(cm, 5, static_cast<UINT_PTR>(0), 0u, static_cast<UINT *>(nullptr), static_cast<LPSTR>(nullptr), 0u);
  EXPECT_EQ(25, s.last);
  // Release is one shared override, reachable through the third base's table as well.
  Slot<ULONG>(cm, 2);
  EXPECT_EQ(2, s.last);
}

}  // namespace
