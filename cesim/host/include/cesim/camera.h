// cesim/camera.h - control of the emulated device's camera capture.
//
// Not a platform header.  SHCameraCapture (aygshell) has no camera to drive:
// a test or scenario decides what each capture gives, and every request is
// recorded so that tests can check what the capture was asked.
//
// What a capture gives, in this order of precedence:
//   1. the capture handler, when one is set (called on the capturing thread
//      while the capture runs, with the request; it may look at windows and
//      the registry, since the caller is blocked inside SHCameraCapture);
//   2. the next queued outcome (each capture takes one);
//   3. the default outcome (a new picture, unless changed).
// A new picture is a real JPEG file written into the request's initial folder
// or, without one, the default pictures folder "\My Documents\My Pictures"
// (made when missing), named by pszDefaultFileName or else "IMG_nnnn.jpg" with
// the first free number.  Requests that SHCameraCapture refuses before the
// capture starts (bad arguments, camera disabled) are recorded but take no
// outcome.  Everything is reset when a device boots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::host::camera {

enum class Outcome {
  Picture,  // a picture is taken: S_OK, szFile holds its path
  Cancel,   // the user cancels: S_FALSE
  Fail,     // the capture fails with the given HRESULT (E_FAIL unless said)
};

struct Result {
  Outcome outcome = Outcome::Picture;
  HRESULT failure = E_FAIL;  // for Outcome::Fail
};

// One call of SHCameraCapture as it was asked, and what it answered.
struct Request {
  DWORD processId = 0;       // the calling process
  HWND owner = nullptr;
  bool hasInitialDir = false;
  std::u16string initialDir;
  bool hasDefaultFileName = false;
  std::u16string defaultFileName;
  bool hasTitle = false;
  std::u16string title;
  DWORD stillQuality = 0;
  DWORD videoTypes = 0;
  DWORD resolutionWidth = 0;
  DWORD resolutionHeight = 0;
  DWORD videoTimeLimit = 0;
  DWORD mode = 0;
  // The answer: the HRESULT returned and, for S_OK, the file written.
  HRESULT result = S_OK;
  std::u16string file;
  // Whether the owner window was disabled while the capture ran (as a modal
  // capture dialog disables it); filled for captures that ran.
  bool ownerDisabledDuringCapture = false;
};

using Handler = std::function<Result(const Request &request)>;

void QueueOutcome(Outcome outcome, HRESULT failure = E_FAIL);
void SetDefaultOutcome(Outcome outcome, HRESULT failure = E_FAIL);
void SetHandler(Handler handler);  // an empty function removes it
// The requests recorded so far, oldest first; Take also forgets them.
std::vector<Request> Requests();
std::vector<Request> TakeRequests();
// Forgets requests and queued outcomes, removes the handler, and makes the
// default outcome a picture again.
void Reset();

}  // namespace cesim::host::camera
