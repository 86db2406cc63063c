// DeviceFolder.h - preparing a device folder from the built device image.
//
// A device folder DIR holds the device's "\" in DIR/root and its registry in
// DIR/registry.reg.  What a device left in its folder is not trusted: a
// symbolic link planted where the image has a file is replaced by the file,
// never written through, and files are written to a fresh name beside their
// place and renamed over it, so a link or a second (hard) link of a host file
// never receives the image's bytes.  The folder itself, DIR/root and
// DIR/registry.reg must not be symbolic links.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace cedevice {

struct PrepareResult {
  bool ok = false;
  std::string error;      // when !ok: what is wrong, naming the host path
  std::string notes;      // one line per link that was replaced, and the like
  int filesWritten = 0;   // files copied from the image (new or brought up to date)
};

// fresh: DIR/root and DIR/registry.reg are removed first and made anew from
// the image.  Otherwise the image's files that are missing are copied, and the
// program files ("\Windows\...") whose content differs from the image's are
// replaced (their content is compared, not their times).  The registry is
// copied when the folder has none; a kept one gets the keys and values that
// the image's registry has and had not when the device last saw it
// (DIR/.image-registry.reg keeps that copy), where the device lacks them:
// nothing the device set, changed or removed is touched.
PrepareResult PrepareDeviceFolder(const std::filesystem::path &image, const std::filesystem::path &device, bool fresh);

// One run at a time uses a device folder: the run holds an exclusive flock on
// DIR/.cedevice.lock (made when missing; never a link or a special file) from
// before the folder is prepared until the run ends.  When another run holds
// it, `waiting` is called once and the call waits for that run to end.
// Returns the descriptor that holds the lock (it goes when the process ends),
// or -1 with *error naming the file.
int LockDeviceFolder(const std::filesystem::path &device, const std::function<void()> &waiting, std::string *error);

}  // namespace cedevice
