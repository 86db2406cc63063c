// SHCameraCapture and its host control (aygshell.h, cesim/camera.h).
//
// The device has no camera here: what a capture gives is decided by the host
// (a handler, a queue of outcomes, a default), and a picture is a synthetic
// JPEG written through the device's file API.
#include "internal/core.h"

#include <aygshell.h>
#include <regext.h>

#include <cesim/camera.h>

#include <deque>
#include <mutex>

#include "JpegPicture.h"

namespace cesim::host::camera {
namespace {

// Runs a simulated camera capture: SHCameraCapture copies the caller's structure into a Request,
// Validate screens it, NextResult obtains an outcome from the host side, and TakePicture writes a
// file when that outcome is a picture. The host functions and the capture path share this one
// State, and every access to it holds its mutex. A handler takes precedence over the queue, and
// the queue over the fallback. A request that gets past the structure check ends up in the
// requests log with its final result, even when it was rejected.
struct State {
  std::mutex mutex;
  std::deque<Result> queue;
  Result fallback;
  Handler handler;
  std::vector<Request> requests;
  unsigned shots = 0;
};

// Built on first use and never deleted, so code that runs during static initialisation or teardown
// can still reach it.
State &TheState() {
  static State *state = new State;  // lives as long as the library
  return *state;
}

void ResetAtBoot() { Reset(); }

// The constructor of the global instance registers the hook during static initialisation, so no
// explicit setup call is needed.
struct Registrar {
  Registrar() { cesim::RegisterDeviceHooks(cesim::DeviceHooks{&ResetAtBoot, nullptr}); }
} g_registrar;

}  // namespace

// Queued outcomes are used up in order, one per capture that passes Validate. They stay queued
// while a handler is set. The failure code matters only for Outcome::Fail.
void QueueOutcome(Outcome outcome, HRESULT failure) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queue.push_back(Result{outcome, failure});
}

void SetDefaultOutcome(Outcome outcome, HRESULT failure) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fallback = Result{outcome, failure};
}

// An empty handler hands control back to the queue and the fallback.
void SetHandler(Handler handler) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = std::move(handler);
}

std::vector<Request> Requests() {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.requests;
}

// Swapping under the lock hands each record out once: a request logged later goes into the emptied
// list.
std::vector<Request> TakeRequests() {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<Request> out;
  out.swap(s.requests);
  return out;
}

// Also restarts the shot counter, so the next picture is drawn as shot 1 again.
void Reset() {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queue.clear();
  s.fallback = Result{};
  s.handler = nullptr;
  s.requests.clear();
  s.shots = 0;
}

}  // namespace cesim::host::camera

namespace {

using cesim::host::camera::Outcome;
using cesim::host::camera::Request;
using cesim::host::camera::Result;

constexpr DWORD kModeContact = 100;   // the maker's contact photo mode
constexpr DWORD kModeStepmark = 101;  // the maker's Stepmark mode
const WCHAR kDefaultFolderParent[] = u"\\My Documents";
const WCHAR kDefaultFolder[] = u"\\My Documents\\My Pictures";

bool IsFolder(const std::u16string &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Ignores case: "A.JPG" passes, "a.jpeg" does not.
bool EndsWithJpg(const std::u16string &name) {
  return name.size() >= 4 && cesim::EqualsNoCase(name.substr(name.size() - 4), u".jpg");
}

std::u16string JoinPath(const std::u16string &folder, const std::u16string &name) {
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) return folder + name;
  return folder + u"\\" + name;
}

// Checks the request before anything is captured; S_OK when it may run.
HRESULT Validate(const Request &r) {
  if (r.owner != nullptr && !IsWindow(r.owner)) return E_INVALIDARG;
  if (r.hasInitialDir && !IsFolder(r.initialDir)) return E_INVALIDARG;
  // The value was cast to DWORD, so a negative one arrives as a huge number and is refused here
  // too.
  if (r.stillQuality > CAMERACAPTURE_STILLQUALITY_HIGH) return E_INVALIDARG;
  switch (r.mode) {
    case CAMERACAPTURE_MODE_STILL:
    case CAMERACAPTURE_MODE_VIDEOONLY:
    case CAMERACAPTURE_MODE_VIDEOWITHAUDIO:
    case kModeContact:
    case kModeStepmark:
      break;
    default:
      return E_INVALIDARG;
  }
  const bool video = r.mode == CAMERACAPTURE_MODE_VIDEOONLY || r.mode == CAMERACAPTURE_MODE_VIDEOWITHAUDIO;
  if (r.hasDefaultFileName) {
    if (r.defaultFileName.empty() || r.defaultFileName.find_first_of(u"\\/") != std::u16string::npos)
      return E_INVALIDARG;
    if (!video && !EndsWithJpg(r.defaultFileName)) return E_INVALIDARG;
    // The default folder counts 25 characters, which leaves 231 for the name. The limit of 256
    // excludes the separator that JoinPath may add, so the longest path is 257 characters, still
    // below MAX_PATH.
    const size_t folderLength = r.hasInitialDir ? r.initialDir.size() : sizeof kDefaultFolder / sizeof(WCHAR) - 1;
    if (folderLength + r.defaultFileName.size() > 256) return E_INVALIDARG;
  }
  DWORD disabled = 0;
  // Only a nonzero REG_DWORD disables the camera; a missing key or a value of another type leaves
  // it enabled.
  if (RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Pictures\\Camera\\OEM", u"DisableCamera",
                       &disabled) == S_OK &&
      disabled != 0)
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_DISABLED);
  // Tested last, so a malformed video request reports E_INVALIDARG and a disabled camera reports
  // that instead.
  if (video) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  return S_OK;
}

Result NextResult(const Request &r) {
  cesim::host::camera::Handler handler;
  {
    auto &s = cesim::host::camera::TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.handler) {
      if (!s.queue.empty()) {
        Result next = s.queue.front();
        s.queue.pop_front();
        return next;
      }
      return s.fallback;
    }
    // The handler is copied and then called after the lock is released. The mutex is not
    // recursive, so a handler that called QueueOutcome or Requests under the lock would deadlock.
    handler = s.handler;
  }
  return handler(r);
}

// Writes the picture; S_OK with its path in *path.
HRESULT TakePicture(const Request &r, std::u16string *path) {
  std::u16string folder;
  if (r.hasInitialDir) {
    folder = r.initialDir;
  } else {
    folder = kDefaultFolder;
    if (!IsFolder(folder)) {
      // CreateDirectoryW makes one level at a time, so the parent comes first. Its result is
      // ignored because the parent may already exist; the next call decides.
      CreateDirectoryW(kDefaultFolderParent, nullptr);
      if (!CreateDirectoryW(kDefaultFolder, nullptr) && !IsFolder(folder)) return HRESULT_FROM_WIN32(GetLastError());
    }
  }
  unsigned shot;
  {
    auto &s = cesim::host::camera::TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted before the file is written, so a failed write still uses up a number.
    shot = ++s.shots;
  }
  std::u16string file;
  if (r.hasDefaultFileName) {
    file = JoinPath(folder, r.defaultFileName);
  } else {
    // Takes the lowest free number: with IMG_0001.jpg and IMG_0003.jpg present, the picture
    // becomes IMG_0002.jpg.
    for (unsigned n = 1; n <= 9999 && file.empty(); ++n) {
      std::u16string candidate = JoinPath(folder, cesim::Format(u"IMG_%04u.jpg", n));
      if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) file = candidate;
    }
    if (file.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  // Validate checks the length only when a default file name is given, so a long initial folder
  // with a generated name is caught here.
  if (file.size() >= MAX_PATH) return E_INVALIDARG;

  // Zero selects the default size. The comparison is made before the cast to int, so a huge
  // request becomes 2048 rather than a negative number.
  int width = r.resolutionWidth ? static_cast<int>(r.resolutionWidth < 2048 ? r.resolutionWidth : 2048) : 640;
  int height = r.resolutionHeight ? static_cast<int>(r.resolutionHeight < 2048 ? r.resolutionHeight : 2048) : 480;
  if (r.mode == kModeContact) {
    // A contact photo is square.
    if (r.resolutionWidth == 0 && r.resolutionHeight == 0) width = height = 240;
    // Uses the shorter side: a width of 1000 with no height gives 1000 x 480, then 480 x 480.
    width = height = width < height ? width : height;
  }
  int quality = 75;
  if (r.stillQuality == CAMERACAPTURE_STILLQUALITY_LOW) quality = 50;
  if (r.stillQuality == CAMERACAPTURE_STILLQUALITY_HIGH) quality = 92;
  std::vector<uint8_t> jpeg = cesim::aygshell::MakeCameraPicture(width, height, quality, shot);
  if (jpeg.empty()) return E_OUTOFMEMORY;

  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  BOOL ok = WriteFile(h, jpeg.data(), static_cast<DWORD>(jpeg.size()), &written, nullptr);
  // Read before CloseHandle, which may change the last error.
  DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  // A write can succeed yet store fewer bytes; that has no error code of its own and is reported
  // as a full disk.
  if (!ok || written != jpeg.size()) {
    DeleteFileW(file.c_str());
    return HRESULT_FROM_WIN32(err != ERROR_SUCCESS ? err : ERROR_DISK_FULL);
  }
  *path = file;
  return S_OK;
}

void Record(const Request &r) {
  auto &s = cesim::host::camera::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.requests.push_back(r);
}

}  // namespace

extern "C" HRESULT WINAPI SHCameraCapture(PSHCAMERACAPTURE pshcc) {
  if (pshcc == nullptr || pshcc->cbSize != sizeof(SHCAMERACAPTURE)) return E_INVALIDARG;
  Request r;
  r.processId = GetCurrentProcessId();
  r.owner = pshcc->hwndOwner;
  // The has flags keep an absent string apart from an empty one: Validate accepts a missing
  // default name but rejects an empty one.
  r.hasInitialDir = pshcc->pszInitialDir != nullptr;
  r.initialDir = cesim::ToU16(pshcc->pszInitialDir);
  r.hasDefaultFileName = pshcc->pszDefaultFileName != nullptr;
  r.defaultFileName = cesim::ToU16(pshcc->pszDefaultFileName);
  r.hasTitle = pshcc->pszTitle != nullptr;
  r.title = cesim::ToU16(pshcc->pszTitle);
  r.stillQuality = static_cast<DWORD>(pshcc->StillQuality);
  r.videoTypes = static_cast<DWORD>(pshcc->VideoTypes);
  r.resolutionWidth = pshcc->nResolutionWidth;
  r.resolutionHeight = pshcc->nResolutionHeight;
  r.videoTimeLimit = pshcc->nVideoTimeLimit;
  r.mode = static_cast<DWORD>(pshcc->Mode);

  // A rejected request returns before NextResult and so uses up no queued outcome.
  r.result = Validate(r);
  if (r.result != S_OK) {
    Record(r);
    return r.result;
  }

  // The capture runs like a modal dialog over its owner.
  const bool disableOwner = r.owner != nullptr && IsWindowEnabled(r.owner);
  if (disableOwner) EnableWindow(r.owner, FALSE);
  r.ownerDisabledDuringCapture = r.owner != nullptr && !IsWindowEnabled(r.owner);
  Result next = NextResult(r);
  std::u16string file;
  switch (next.outcome) {
    case Outcome::Picture:
      r.result = TakePicture(r, &file);
      break;
    case Outcome::Cancel:
      r.result = S_FALSE;
      break;
    case Outcome::Fail:
      // A success code queued with Fail becomes E_FAIL; otherwise S_OK would pass for a picture
      // below.
      r.result = FAILED(next.failure) ? next.failure : E_FAIL;
      break;
  }
  // The owner may have been destroyed while the handler ran.
  if (disableOwner && IsWindow(r.owner)) EnableWindow(r.owner, TRUE);

  if (r.result == S_OK) {
    size_t n = file.size() < MAX_PATH - 1 ? file.size() : MAX_PATH - 1;
    file.copy(pshcc->szFile, n);
    pshcc->szFile[n] = 0;
    r.file = file;
  }
  Record(r);
  return r.result;
}
