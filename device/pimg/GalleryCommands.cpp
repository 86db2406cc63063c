// GalleryCommands.cpp - the gallery's commands: an item activated, a
// picture viewed, the camera started, the slide show.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"
#include "GalleryInternal.h"

namespace pimg {

using namespace detail;

// ---- commands ---------------------------------------------------------------------------------

void Gallery::Activate(int index) {
  // An activation can name no item, so -1 and indexes past the end stop here, before records_ is
  // read.
  if (index < 0 || index >= int(records_.size())) return;
  if (records_[size_t(index)].record->dwKind == kRecordCamera) {
    SendMessageW(frame_, WM_COMMAND, kCmdCamera, 0);
    return;
  }
  // kCmdView goes out with a zero lParam, so View gets no path and opens the selected item; the
  // selection must therefore be set first.
  ListView_SetItemState(listView_, index, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  SendMessageW(frame_, WM_COMMAND, kCmdView, 0);
}

int Gallery::SelectedIndex() const {
  return listView_ ? int(SendMessageW(listView_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}

int Gallery::IndexOfPath(const std::u16string &path) const {
  // Records with an empty path are skipped, so an empty search path finds nothing.
  for (size_t i = 0; i < records_.size(); ++i)
    if (!records_[i].path.empty() && SameNoCase(records_[i].path, path)) return int(i);
  return -1;
}

void Gallery::View(LPCWSTR path) {
  int index = path ? IndexOfPath(Text(path)) : SelectedIndex();
  if (index < 0 || records_[size_t(index)].record->dwKind == kRecordCamera) {
    NKDbgPrintfW(W(u"pimg: nothing to view\r\n"));
    return;
  }
  OpenDetail(index, false);
}

void Gallery::StartCamera() {
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof(pi));
  if (CreateProcessW(W(kCameraProgram), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
    NKDbgPrintfW(W(u"pimg: started %s\r\n"), W(kCameraProgram));
    // Both handles belong to this process and would leak if kept; closing them does not stop the
    // started program.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    NKDbgPrintfW(W(u"pimg: %s did not start (error %u)\r\n"), W(kCameraProgram), unsigned(GetLastError()));
  }
}

unsigned detail::CameraDisableSwitch() {
  DWORD disabled = 0, size = sizeof(disabled), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"Software\\Microsoft\\Pictures\\Camera\\OEM"), 0, 0, &key) ==
      ERROR_SUCCESS) {
    // A failed query or a value of another type may leave other bytes in disabled, so both cases
    // put it back to 0.
    if (RegQueryValueExW(key, W(u"DisableCamera"), nullptr, &type, reinterpret_cast<BYTE *>(&disabled), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      disabled = 0;
    RegCloseKey(key);
  }
  return unsigned(disabled);
}

void Gallery::SlideShow() {
  NKDbgPrintfW(W(u"pimg: slide show (DisableCamera = %u)\r\n"), CameraDisableSwitch());
  // The search is given one less than the selected index: selection 5 passes 4, and no selection
  // passes -1, just as item 0 does.
  int start = NextViewable(std::max(0, SelectedIndex()) - 1, 1);
  if (start >= 0) OpenDetail(start, true);
}

}  // namespace pimg
