// A device for the tests of camera launch, contact photo mode and dialog
// dismissal: CameraProbe.dll (those module sources with exports of their own)
// in "\Windows\", processes for the programs involved, windows made in any of
// them, and a reader of the automation channel.
#pragma once

#include "ModuleDevice.h"

#include <cesim/camera.h>
#include <cesim/programs.h>
#include <msgqueue.h>

#include <map>
#include <set>

namespace galvex_test {

typedef int (*RunCameraAPFn)(HWND, LPARAM);
typedef int (*RunCameraDBFn)(HWND, LPWSTR);
typedef void (*SetDisableCameraFlagFn)(DWORD);
typedef int (*PredicateFn)(HWND);
typedef void (*DismissDialogsFn)(HWND);
typedef BOOL (*AutoTestInitializeFn)(LPCWSTR);

// One state record of the automation channel.
struct State {
  std::u16string name;
  bool text = false;
  int32_t number = 0;
  std::u16string value;
  bool operator==(const State &o) const {
    return name == o.name && text == o.text && (text ? value == o.value : number == o.number);
  }
};
inline std::ostream &operator<<(std::ostream &os, const State &s) {
  return os << Utf8(s.name) << "=" << (s.text ? Utf8(s.value) : std::to_string(s.number));
}
inline State IntState(const std::u16string &name, int32_t n) { return State{name, false, n, u""}; }
inline State TextState(const std::u16string &name, const std::u16string &v) { return State{name, true, 0, v}; }

class CameraDevice : public ModuleDevice {
 protected:
  static const std::u16string kCameraProbe;  // "\Windows\CameraProbe.dll"

  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
    std::filesystem::copy_file(CAMERA_PROBE_FILE, root_ / "Windows" / "CameraProbe.dll");
    cesim::host::camera::Reset();
  }
  void TearDown() override {
    if (reader_ != nullptr) CloseMsgQueue(reader_);
    reader_ = nullptr;
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    if (probe_ != nullptr) FreeLibrary(probe_);
    probe_ = nullptr;
    cesim::host::Shutdown();
    for (const std::u16string &p : programs_) cesim::host::UnregisterProgram(p);
    cesim::host::camera::Reset();
    ModuleDevice::TearDown();
  }

  // Loads the probe into the process the calling thread acts as, and takes its exports.
  void LoadProbe() {
    probe_ = LoadLibraryW(kCameraProbe.c_str());
    ASSERT_NE(probe_, nullptr) << GetLastError();
    runCameraAP_ = As<RunCameraAPFn>(Export(u"ProbeRunCameraAP"));
    runCameraDB_ = As<RunCameraDBFn>(Export(u"ProbeRunCameraDB"));
    setDisableCameraFlag_ = As<SetDisableCameraFlagFn>(Export(u"ProbeSetDisableCameraFlag"));
    isFilePickerWindow_ = As<PredicateFn>(Export(u"ProbeIsFilePickerWindow"));
    isStepmarkWindow_ = As<PredicateFn>(Export(u"ProbeIsStepmarkWindow"));
    isContactChooser_ = As<PredicateFn>(Export(u"ProbeIsContactChooser"));
    isPimgProcess_ = As<PredicateFn>(Export(u"ProbeIsPimgProcess"));
    callContactPhotoMode_ = As<PredicateFn>(Export(u"ProbeCallContactPhotoMode"));
    dismissDialogs_ = As<DismissDialogsFn>(Export(u"ProbeDismissDialogs"));
    autoTestInitialize_ = As<AutoTestInitializeFn>(Export(u"ProbeAutoTestInitialize"));
    ASSERT_TRUE(runCameraAP_ && runCameraDB_ && setDisableCameraFlag_ && isFilePickerWindow_ &&
                isStepmarkWindow_ && isContactChooser_ && isPimgProcess_ && callContactPhotoMode_ &&
                dismissDialogs_ && autoTestInitialize_);
  }

  FARPROC Export(const char16_t *name) { return GetProcAddressW(probe_, name); }

  // Turns the automation channel on for the probe and opens a reader.
  void EnableAutomation() {
    reader_ = OpenAutomationReader();
    ASSERT_NE(reader_, nullptr);
    ASSERT_TRUE(autoTestInitialize_(u"Lumora"));
  }
  // The states published since the last call.
  std::vector<State> TakeStates() {
    std::vector<State> out;
    for (;;) {
      uint8_t buf[1024];
      DWORD n = 0, flags = 0;
      if (reader_ == nullptr || !ReadMsgQueue(reader_, buf, sizeof buf, &n, 0, &flags) || n != 228) break;
      State s;
      const char16_t *name = reinterpret_cast<const char16_t *>(buf);
      for (int i = 0; i < 48 && name[i]; ++i) s.name += name[i];
      uint32_t type = buf[96] | buf[97] << 8 | buf[98] << 16 | static_cast<uint32_t>(buf[99]) << 24;
      s.text = type == 1;
      if (s.text) {
        const char16_t *v = reinterpret_cast<const char16_t *>(buf + 100);
        for (int i = 0; i < 64 && v[i]; ++i) s.value += v[i];
      } else {
        s.number = static_cast<int32_t>(buf[100] | buf[101] << 8 | buf[102] << 16 | static_cast<uint32_t>(buf[103]) << 24);
      }
      out.push_back(s);
    }
    return out;
  }

  // A device process for a program path (the file need not exist).
  DWORD Process(const std::u16string &programPath) {
    DWORD pid = cesim::host::CreateProcess(programPath);
    EXPECT_NE(pid, 0u);
    return pid;
  }
  // A window made by this thread while it acts as `pid`: a child when `parent`
  // is given with child set, else top-level (owned by `parent` when given).
  HWND Make(DWORD pid, const std::u16string &cls, HWND parent = nullptr, bool child = true,
            const std::u16string &text = u"", WNDPROC proc = nullptr) {
    DWORD self = cesim::host::CurrentProcessId();
    cesim::host::ActAs(pid);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc ? proc : DefWindowProcW;
    wc.lpszClassName = cls.c_str();
    std::u16string key = Dec(pid) + u":" + cls;
    if (classes_.insert(key).second) RegisterClassW(&wc);
    DWORD style = parent && child ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    HWND w = CreateWindowExW(0, cls.c_str(), text.c_str(), style, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << Utf8(cls);
    if (!(parent && child)) windows_.push_back(w);
    cesim::host::ActAs(self);
    return w;
  }

  // A program file registered as a device program.
  void InstallProgram(const std::u16string &devicePath, cesim::host::ProgramMain main) {
    WriteProgram(devicePath, std::nullopt);
    cesim::host::RegisterProgram(devicePath, std::move(main));
    programs_.push_back(devicePath);
  }

  // Log lines (the text after the line's prefix) that contain `part`.
  std::vector<std::u16string> LinesWith(const std::vector<std::u16string> &port, const std::u16string &part) {
    std::vector<std::u16string> out;
    for (const std::u16string &line : LogLines(port))
      if (line.find(part) != std::u16string::npos) out.push_back(line);
    return out;
  }

  HMODULE probe_ = nullptr;
  RunCameraAPFn runCameraAP_ = nullptr;
  RunCameraDBFn runCameraDB_ = nullptr;
  SetDisableCameraFlagFn setDisableCameraFlag_ = nullptr;
  PredicateFn isFilePickerWindow_ = nullptr;
  PredicateFn isStepmarkWindow_ = nullptr;
  PredicateFn isContactChooser_ = nullptr;
  PredicateFn isPimgProcess_ = nullptr;
  PredicateFn callContactPhotoMode_ = nullptr;
  DismissDialogsFn dismissDialogs_ = nullptr;
  AutoTestInitializeFn autoTestInitialize_ = nullptr;
  HANDLE reader_ = nullptr;
  std::vector<HWND> windows_;
  std::set<std::u16string> classes_;
  std::vector<std::u16string> programs_;
};

inline const std::u16string CameraDevice::kCameraProbe = u"\\Windows\\CameraProbe.dll";

}  // namespace galvex_test
