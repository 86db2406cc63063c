// SHCameraCapture and its control: the pictures it writes, the requests it
// records, and the platform's results.
#include "ShellDevice.h"

#include <windows.h>
#include <aygshell.h>

#include <cesim/camera.h>

#include <cstdio>
#include <jpeglib.h>


namespace shell_test {
namespace {

namespace camera = cesim::host::camera;

// The defaults mean "no picture". Width and height may be filled in while valid is still false, so
// check valid first.
struct JpegInfo {
  bool valid = false;
  int width = 0;
  int height = 0;
};

// Decodes the whole file, so that a truncated or garbled one shows.
JpegInfo Decode(const std::string &bytes) {
  JpegInfo info;
  // Too short for a JPEG. An empty file must not get as far as jpeg_mem_src, which treats it as a
  // fatal error, and the standard handler of libjpeg ends the process on those.
  if (bytes.size() < 4) return info;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_decompress, which can already report
  // errors, and must live as long as cinfo.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && jpeg_start_decompress(&cinfo)) {
    // The output sizes are known only after jpeg_start_decompress. A picture 640 wide with 3
    // components needs a row of 1920 bytes. The one row is overwritten on each pass;
    // jpeg_read_scanlines moves output_scanline on, which ends the loop.
    std::vector<unsigned char> row(cinfo.output_width * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW p = row.data();
      jpeg_read_scanlines(&cinfo, &p, 1);
    }
    info.width = static_cast<int>(cinfo.output_width);
    info.height = static_cast<int>(cinfo.output_height);
    // libjpeg fills in for missing or damaged data and merely counts a warning, so the count is
    // what reveals a truncated file. Finishing is allowed only once all rows have been read.
    info.valid = err.num_warnings == 0 && jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return info;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class CameraTest : public ShellDevice {
 protected:
  void SetUp() override {
    // The camera's queued outcomes, default outcome, handler and records live outside the fixture,
    // so they are cleared before and after each test.
    camera::Reset();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"CameraOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"CameraOwner", u"owner", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // Comes before the device is shut down. It also drops a handler that holds references to the
    // local variables of a finished test.
    camera::Reset();
    ShellDevice::TearDown();
  }
  // A request as the module makes it.
  SHCAMERACAPTURE Request(LPCWSTR initialDir, DWORD mode, CAMERACAPTURE_STILLQUALITY quality) {
    SHCAMERACAPTURE shcc;
    // Fields that a test does not set, such as the default file name, must be null or zero, since
    // the capture acts on them.
    memset(&shcc, 0, sizeof shcc);
    shcc.cbSize = sizeof shcc;
    shcc.hwndOwner = owner_;
    shcc.pszInitialDir = initialDir;
    shcc.StillQuality = quality;
    // mode is a plain number so that tests can pass values such as 100 and 101 without a named
    // constant.
    shcc.Mode = static_cast<CAMERACAPTURE_MODE>(mode);
    return shcc;
  }
  // Turns the device path into one relative to the root: "\Contacts\IMG_0001.jpg" becomes
  // "Contacts/IMG_0001.jpg". Call it only after a picture was taken: for an empty szFile,
  // substr(1) throws.
  std::string FileOf(const SHCAMERACAPTURE &shcc) {
    std::string rel = Utf8(shcc.szFile);
    for (char &c : rel)
      if (c == '\\') c = '/';
    return device_.Read(rel.substr(1));
  }

  HWND owner_ = nullptr;
};

TEST_F(CameraTest, APictureIsARealJpegInTheDefaultOrTheInitialFolder) {
  SHCAMERACAPTURE first = Request(nullptr, CAMERACAPTURE_MODE_STILL, CAMERACAPTURE_STILLQUALITY_NORMAL);
  ASSERT_EQ(SHCameraCapture(&first), S_OK);
  EXPECT_EQ(Utf8(first.szFile), "\\My Documents\\My Pictures\\IMG_0001.jpg");
  JpegInfo a = Decode(FileOf(first));
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);

  SHCAMERACAPTURE second = Request(nullptr, CAMERACAPTURE_MODE_STILL, CAMERACAPTURE_STILLQUALITY_NORMAL);
  ASSERT_EQ(SHCameraCapture(&second), S_OK);
  // The number goes up within a folder. The picture in \Contacts below starts again at 0001.
  EXPECT_EQ(Utf8(second.szFile), "\\My Documents\\My Pictures\\IMG_0002.jpg");
  EXPECT_NE(FileOf(first), FileOf(second));  // every shot is another picture

  // A contact photo is square; the initial folder takes the picture.
  device_.Write("Contacts/keep", "");
  // The file "keep" exists only to bring the folder into being; a missing initial folder is
  // refused.
  SHCAMERACAPTURE contact = Request(u"\\Contacts", 100, CAMERACAPTURE_STILLQUALITY_NORMAL);
  ASSERT_EQ(SHCameraCapture(&contact), S_OK);
  EXPECT_EQ(Utf8(contact.szFile), "\\Contacts\\IMG_0001.jpg");
  JpegInfo c = Decode(FileOf(contact));
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.width, c.height);

  // A default file name is used as it is, and an existing file is overwritten.
  SHCAMERACAPTURE named = Request(u"\\Contacts", 101, CAMERACAPTURE_STILLQUALITY_HIGH);
  // Without this name the next free one would be chosen. The expected path equals that of the
  // contact photo, so the file there is replaced.
  named.pszDefaultFileName = u"IMG_0001.jpg";
  ASSERT_EQ(SHCameraCapture(&named), S_OK);
  EXPECT_EQ(Utf8(named.szFile), "\\Contacts\\IMG_0001.jpg");
  EXPECT_TRUE(Decode(FileOf(named)).valid);
}

TEST_F(CameraTest, RecordsWhatItWasAskedAndAnswersThePlannedOutcomes) {
  // Outcomes are used up in the order they were queued: the first call is cancelled, the second
  // fails with the given code, and the third finds the queue empty and gets the default. S_FALSE
  // counts as success for SUCCEEDED, so a cancelled capture has to be told apart by its exact
  // value.
  camera::QueueOutcome(camera::Outcome::Cancel);
  camera::QueueOutcome(camera::Outcome::Fail, E_OUTOFMEMORY);
  camera::SetDefaultOutcome(camera::Outcome::Cancel);

  device_.Write("Windows/keep", "");
  SHCAMERACAPTURE a = Request(u"\\Windows", 100, CAMERACAPTURE_STILLQUALITY_NORMAL);
  a.szFile[0] = u'k';  // left alone when no picture is taken
  EXPECT_EQ(SHCameraCapture(&a), S_FALSE);
  EXPECT_EQ(a.szFile[0], u'k');
  SHCAMERACAPTURE b = Request(nullptr, 101, CAMERACAPTURE_STILLQUALITY_HIGH);
  EXPECT_EQ(SHCameraCapture(&b), E_OUTOFMEMORY);
  SHCAMERACAPTURE c = Request(nullptr, CAMERACAPTURE_MODE_STILL, CAMERACAPTURE_STILLQUALITY_DEFAULT);
  EXPECT_EQ(SHCameraCapture(&c), S_FALSE);  // the default outcome

  // Hands over the records and empties the list, as the last check confirms. Cancelled and failed
  // captures are recorded too.
  std::vector<camera::Request> r = camera::TakeRequests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].owner, owner_);
  EXPECT_EQ(r[0].processId, device_.process());
  EXPECT_TRUE(r[0].hasInitialDir);
  EXPECT_EQ(Utf8(r[0].initialDir), "\\Windows");
  EXPECT_EQ(r[0].mode, 100u);
  EXPECT_EQ(r[0].stillQuality, 2u);
  EXPECT_EQ(r[0].result, S_FALSE);
  // A null folder is recorded as absent, not merely as an empty path.
  EXPECT_FALSE(r[1].hasInitialDir);
  EXPECT_EQ(r[1].mode, 101u);
  EXPECT_EQ(r[1].stillQuality, 3u);
  EXPECT_EQ(r[2].mode, 0u);
  EXPECT_TRUE(camera::Requests().empty());
}

TEST_F(CameraTest, TheHandlerRunsWhileTheOwnerIsDisabled) {
  // Starts as true, so the false expected below also proves that the handler ran.
  bool ownerEnabledInside = true;
  camera::SetHandler([&](const camera::Request &r) {
    ownerEnabledInside = IsWindowEnabled(r.owner) != FALSE;
    return camera::Result{camera::Outcome::Picture};
  });
  SHCAMERACAPTURE shcc = Request(nullptr, CAMERACAPTURE_MODE_STILL, CAMERACAPTURE_STILLQUALITY_LOW);
  EXPECT_EQ(SHCameraCapture(&shcc), S_OK);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(camera::Requests().at(0).ownerDisabledDuringCapture);
}

TEST_F(CameraTest, RefusesBadRequestsBeforeTheCaptureStarts) {
  // A marker: whichever request first gets as far as the capture takes this outcome. If a refused
  // one did, the valid request at the end would not be answered with S_FALSE.
  camera::QueueOutcome(camera::Outcome::Cancel);
  // Starts from a valid request each time and lets the caller spoil one thing, so each result can
  // be put down to that change.
  auto call = [&](auto change) {
    SHCAMERACAPTURE shcc = Request(nullptr, CAMERACAPTURE_MODE_STILL, CAMERACAPTURE_STILLQUALITY_NORMAL);
    change(shcc);
    return SHCameraCapture(&shcc);
  };
  EXPECT_EQ(SHCameraCapture(nullptr), E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.cbSize = 564; }), E_INVALIDARG);  // the device's size
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.pszInitialDir = u"\\No Such Folder"; }), E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.pszInitialDir = u"Pictures"; }), E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.pszDefaultFileName = u"shot.bmp"; }), E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.StillQuality = static_cast<CAMERACAPTURE_STILLQUALITY>(4); }),
            E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.Mode = static_cast<CAMERACAPTURE_MODE>(99); }), E_INVALIDARG);
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.hwndOwner = reinterpret_cast<HWND>(0x1234); }), E_INVALIDARG);
  // A known mode that is not offered, hence an error of its own instead of E_INVALIDARG.
  EXPECT_EQ(call([](SHCAMERACAPTURE &s) { s.Mode = CAMERACAPTURE_MODE_VIDEOONLY; }),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));

  // The camera switched off through the registry.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Pictures\\Camera\\OEM", 0, nullptr, 0, 0,
                            nullptr, &key, nullptr),
            0);
  DWORD one = 1;
  RegSetValueExW(key, u"DisableCamera", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
  // The cast is needed because the literal does not fit a signed 32-bit number and would be
  // compared as unsigned.
  EXPECT_EQ(call([](SHCAMERACAPTURE &) {}), static_cast<HRESULT>(0x800710D5));
  DWORD zero = 0;
  // The camera must be on again for the last request, which has to reach the capture.
  RegSetValueExW(key, u"DisableCamera", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&zero), sizeof zero);
  RegCloseKey(key);

  // None of the refused requests took the queued outcome.
  EXPECT_EQ(call([](SHCAMERACAPTURE &) {}), S_FALSE);
  // Requests without a record of the right size cannot be read, so not recorded.
  EXPECT_EQ(camera::Requests().size(), 9u);
}

}  // namespace
}  // namespace shell_test
