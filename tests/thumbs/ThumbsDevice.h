// A hooked gallery list (GalleryDevice) with a counting stand-in for the
// device's video-thumbnail object, registered through the COM control API.
//
// The stand-in answers GetThumbnail (the seventh method of its interface)
// with an 8 x 8 bitmap whose left half is kThumbLeft and right half
// kThumbRight, and reports that size back; it fails for every path that
// contains "Broken".  It records each request, the bitmaps it handed out and
// how many objects are alive.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "GalleryDevice.h"

namespace thumbs_test {

using gallery_test::Event;
using gallery_test::Events;
using galvex_test::Utf8;

constexpr uint32_t kThumbLeft = 0x00208040;
constexpr uint32_t kThumbRight = 0x00C03060;
constexpr int kThumbSize = 8;

struct ThumbRequest {
  std::u16string path;
  int width, height;  // the size the module asked for
};

class ThumbsDevice : public gallery_test::GalleryDevice {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the stand-in (SetUp does); Revoke takes it away again.
  void RegisterThumbnailObject();
  void RevokeThumbnailObject();

  // Requests since the last call, in order.
  std::vector<ThumbRequest> TakeRequests();
  // Paths of the requests since the last call.
  std::vector<std::u16string> TakeRequestedPaths();
  static int LiveObjects();
  // The bitmaps the stand-in handed out so far.
  static const std::vector<HBITMAP> &HandedOut();

  // A folder of items (paths relative to the folder) on a gallery list, with
  // the camera item first; files named *.gif are copies of the image's
  // animated or still GIF (by a "Dance" or "Logo" in their name).
  void MakeFolder(const std::u16string &folder, const std::vector<std::u16string> &names);

  // Live GDI icons of the device (found by walking the handle range up to a
  // new object).
  int LiveIcons();

  static std::u16string Path(const std::u16string &folder, const std::u16string &name) { return folder + u"\\" + name; }
};

}  // namespace thumbs_test
