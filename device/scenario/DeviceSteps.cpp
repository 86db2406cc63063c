// DeviceSteps.cpp - the steps that need no gallery: registry values set and
// shown, the automation channel's states, the device's programs started and
// driven in another program's picker, WM_COPYDATA, the camera's captures and
// the windows that exist.
#include "Scenario.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <msgqueue.h>
#include <objbase.h>

#include "Gallery.h"
#include "Session.h"

namespace scenario {
namespace play {

namespace {

std::u16string RegistryPath(const std::string &key) {
  std::string k = key;
  for (const char *prefix : {"HKLM\\", "HKEY_LOCAL_MACHINE\\"})
    if (k.rfind(prefix, 0) == 0) k = k.substr(std::string(prefix).size());
  // A subkey must not start with a backslash (RegCreateKeyEx, Windows CE).
  while (!k.empty() && k[0] == '\\') k.erase(0, 1);
  return Widen(k);
}

// The value as a scenario writes it: dword:N (hex), N (decimal), "-" (none),
// else text.
LONG SetValue(const std::string &key, const std::string &name, const std::string &v) {
  HKEY h = nullptr;
  std::u16string n = Widen(name);
  if (v == "-") {
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, 0, &h);
    if (rc != ERROR_SUCCESS) return ERROR_SUCCESS;  // no key, no value
    RegDeleteValueW(h, reinterpret_cast<LPCWSTR>(n.c_str()));
    RegCloseKey(h);
    return ERROR_SUCCESS;
  }
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  RegistryValue value;
  std::string bad;
  if (!ParseRegistryValue(v, &value, &bad)) {
    RegCloseKey(h);
    return ERROR_INVALID_DATA;
  }
  if (value.isDword) {
    rc = RegSetValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), 0, REG_DWORD,
                        reinterpret_cast<const BYTE *>(&value.dword), sizeof value.dword);
  } else {
    std::u16string t = Widen(value.text);
    rc = RegSetValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), 0, REG_SZ, reinterpret_cast<const BYTE *>(t.c_str()),
                        DWORD((t.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(h);
  return rc;
}

// Texts longer than this many characters are cut for display.
constexpr size_t kShownText = 200;

std::string ShowValue(const std::string &key, const std::string &name) {
  HKEY h = nullptr;
  std::string what = "absent";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, 0, &h) ==
      ERROR_SUCCESS) {
    std::u16string n = Widen(name);
    DWORD size = 0, type = 0;
    LONG rc = RegQueryValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), nullptr, &type, nullptr, &size);
    std::vector<BYTE> buf;
    if (rc == ERROR_SUCCESS) {
      // Room for a terminator the value may lack.
      buf.assign(size_t(size) + 2, 0);
      DWORD got = size;
      rc = RegQueryValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), nullptr, &type, buf.data(), &got);
      size = got;
    }
    if (rc == ERROR_SUCCESS) {
      if (type == REG_DWORD && size == 4) {
        DWORD d;
        std::memcpy(&d, buf.data(), 4);
        what = "dword:" + std::to_string(d);
      } else if (type == REG_SZ) {
        std::u16string text(reinterpret_cast<const char16_t *>(buf.data()), size / 2);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        if (text.size() > kShownText)
          what = "[" + Narrow(text.substr(0, kShownText)) + "...] (" + std::to_string(size) + " bytes)";
        else
          what = "[" + Narrow(text) + "]";
      } else {
        what = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
      }
    }
    RegCloseKey(h);
  }
  return "scenario: registry " + key + " " + name + " = " + what + "\n";
}

}  // namespace

std::string Session::ReadStates() {
  std::string out;
  for (;;) {
    BYTE buf[1024];
    DWORD n = 0, flags = 0;
    if (!states_ || !ReadMsgQueue(states_, buf, sizeof buf, &n, 0, &flags)) break;
    if (n != 228) {
      out += "scenario: state record of " + std::to_string(n) + " bytes\n";
      continue;
    }
    char16_t name[49] = {}, text[65] = {};
    std::memcpy(name, buf, 96);
    DWORD type;
    std::memcpy(&type, buf + 96, 4);
    out += "scenario: state " + Narrow(name) + " = ";
    if (type == 1) {
      std::memcpy(text, buf + 100, 128);
      out += "[" + Narrow(text) + "]\n";
    } else {
      int32_t v;
      std::memcpy(&v, buf + 100, 4);
      out += std::to_string(v) + "\n";
    }
  }
  return out;
}

namespace {

std::string ProgramOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  WCHAR path[MAX_PATH] = {};
  if (pid == 0 || GetModuleFileNameW(reinterpret_cast<HMODULE>(UINT_PTR(pid)), path, MAX_PATH) == 0) return "?";
  return Narrow(reinterpret_cast<const char16_t *>(path));
}

std::string WindowLine(HWND w, const std::string &indent) {
  WCHAR cls[128] = {}, text[128] = {};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, text, 128);
  return "scenario: window " + indent + "[" + Narrow(reinterpret_cast<const char16_t *>(cls)) + "] [" +
         Narrow(reinterpret_cast<const char16_t *>(text)) + "] of " + ProgramOf(w) +
         (IsWindowVisible(w) ? "" : " (hidden)") + "\n";
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM l) {
  reinterpret_cast<std::vector<HWND> *>(l)->push_back(w);
  return TRUE;
}

// A program outside the device: its path has a drive ("C:\\windows\\..."),
// which no program of the device's file system has.  Desktop Windows runs
// programs of its own that make top-level windows (the shell's desktop
// process with its hidden tray and DDE windows); they are not the device's.
bool OutsideDevice(const std::string &program) {
  return program.size() >= 3 && program[1] == ':' && program[2] == '\\';
}

}  // namespace

std::string Session::ListWindows() {
  std::vector<HWND> top;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&top));
  std::string out;
  for (HWND w : top)
    if (!OutsideDevice(ProgramOf(w))) out += WindowLine(w, "");
  return out;
}

// The frame of the gallery that another program shows in a picker.
HWND Session::PickerFrame() {
  std::vector<HWND> top;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&top));
  HWND own = gallery_ ? gallery_->frame() : nullptr;
  for (HWND w : top) {
    // Breadth first through the window's descendants.
    std::vector<HWND> level = {w};
    for (int depth = 0; depth < 6 && !level.empty(); ++depth) {
      std::vector<HWND> next;
      for (HWND h : level) {
        WCHAR cls[64] = {};
        GetClassNameW(h, cls, 64);
        if (h != own && std::u16string(reinterpret_cast<const char16_t *>(cls)) == u"PimgFrame" && GetParent(h))
          return h;
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) next.push_back(c);
      }
      level.swap(next);
    }
  }
  return nullptr;
}

bool SendCopyData(HWND frame) {
  if (!frame || !IsWindow(frame)) return false;
  static const char16_t kData[] = u"scenario";
  COPYDATASTRUCT cds;
  cds.dwData = 1;
  cds.cbData = sizeof kData;
  cds.lpData = const_cast<char16_t *>(kData);
  SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  return true;
}

bool Session::DeviceStep(const struct Step &s, std::string *problem, bool *ok) {
  const std::string &c = s.command;
  *ok = true;
  if (c == "copydata" && !s.args.empty()) {
    if (s.args[0] != "picker" || !SendCopyData(PickerFrame())) {
      *problem = "no program shows the gallery in a picker";
      *ok = false;
    }
    Settle();
    return true;
  }
  if (c == "set") {
    if (SetValue(s.args[0], s.args[1], s.args[2]) != ERROR_SUCCESS) {
      *problem = "cannot set " + s.args[0] + " " + s.args[1];
      *ok = false;
    }
    return true;
  }
  if (c == "registry") {
    Show(ShowValue(s.args[0], s.args[1]));
    return true;
  }
  if (c == "automation") {
    // The module publishes its states while "AutoTestEnable" is set when it
    // hooks the gallery; the reader takes them from the queue.
    SetValue("\\Software\\Norva\\UnitTester\\Lumora", "AutoTestEnable", "1");
    if (!states_) {
      MSGQUEUEOPTIONS o;
      std::memset(&o, 0, sizeof o);
      o.dwSize = sizeof o;
      o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
      o.cbMaxMessage = 1024;
      o.bReadAccess = TRUE;
      states_ = CreateMsgQueue(reinterpret_cast<LPCWSTR>(u"NorvaAutoTesting"), &o);
    }
    if (!states_) {
      *problem = "the automation channel cannot be read";
      *ok = false;
    }
    return true;
  }
  if (c == "states") {
    Settle();
    Show(ReadStates());
    return true;
  }
  if (c == "program") {
    if (!seam_.AddPickerHost(s.args[0])) {
      *problem = "cannot make " + s.args[0] + " a picker host here";
      *ok = false;
    }
    return true;
  }
  if (c == "run") {
    std::u16string program = Widen(s.args[0]);
    std::string line = s.args.size() > 1 ? s.args[1] : "";
    // %frame% and %pickerframe%: the handle (hex) of the gallery's frame, or
    // of the gallery's frame in another program's picker.
    for (const char *name : {"%frame%", "%pickerframe%"}) {
      size_t at = line.find(name);
      if (at == std::string::npos) continue;
      HWND h = std::string(name) == "%frame%" ? (gallery_ ? gallery_->frame() : nullptr) : PickerFrame();
      char hex[32];
      std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
      line.replace(at, std::strlen(name), hex);
    }
    std::u16string args = Widen(line);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    if (!CreateProcessW(reinterpret_cast<LPCWSTR>(program.c_str()),
                        args.empty() ? nullptr : reinterpret_cast<LPWSTR>(&args[0]), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi)) {
      *problem = "cannot start " + s.args[0] + " (error " + std::to_string(GetLastError()) + ")";
      *ok = false;
      return true;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Settle();
    return true;
  }
  if (c == "picker") {
    HWND frame = PickerFrame();
    if (!frame) {
      *problem = "no program shows the gallery in a picker";
      *ok = false;
      return true;
    }
    if (s.args[0] == "menu") {
      // The gallery's right soft key in the picker; the menu is looked at and
      // dismissed.  Sent, so that the menu has been shown when it returns.
      RECT rc;
      GetClientRect(frame, &rc);
      POINT key = pimg::SoftKeyPoint(rc, true);
      seam_.ChooseMenuItem(0);
      SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(key.x, key.y));
      SendMessageW(frame, WM_LBUTTONUP, 0, MAKELPARAM(key.x, key.y));
      Settle();
      Show(seam_.LastMenu());
      return true;
    }
    // Sent: the picker's program handles it (and a capture) before the next step.
    LRESULT r = SendMessageW(frame, WM_COMMAND, WPARAM(std::strtoul(s.args[0].c_str(), nullptr, 0)), 0);
    Show("scenario: picker command " + s.args[0] + " answered " + std::to_string(long(r)) + "\n");
    Settle();
    return true;
  }
  if (c == "captures") {
    Settle();
    Show(seam_.TakeCaptures());
    return true;
  }
  if (c == "windows") {
    Settle();
    Show(ListWindows());
    return true;
  }
  if (c == "selection") {
    // The list of the gallery in a picker when there is one, else the gallery's.
    HWND frame = PickerFrame();
    HWND lv = nullptr;
    if (frame) {
      HWND pane = GetWindow(frame, GW_CHILD);
      lv = pane ? GetWindow(pane, GW_CHILD) : nullptr;
    } else if (gallery_) {
      lv = gallery_->listView();
    }
    if (!lv || !IsWindow(lv)) {
      *problem = "there is no list";
      *ok = false;
      return true;
    }
    if (!s.args.empty()) {
      LVITEMW it;
      std::memset(&it, 0, sizeof it);
      it.state = it.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
      const WPARAM index = WPARAM(std::strtol(s.args[0].c_str(), nullptr, 0));
#if defined(_WIN32)
      // A real Windows process cannot hand another its LVITEMW by address:
      // the item goes into the list's process and is sent from there.
      DWORD owner = 0;
      GetWindowThreadProcessId(lv, &owner);
      if (owner != GetCurrentProcessId()) {
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, owner);
        void *remote = process ? VirtualAllocEx(process, nullptr, sizeof it, MEM_COMMIT, PAGE_READWRITE) : nullptr;
        if (remote && WriteProcessMemory(process, remote, &it, sizeof it, nullptr))
          SendMessageW(lv, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(remote));
        else
          Show("scenario: skipped on Windows: selecting item " + s.args[0] + " of another program's list\n");
        if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        if (process) CloseHandle(process);
      } else
#endif
      SendMessageW(lv, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&it));
    }
    Settle();
    int n = int(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
    std::string marked;
    for (int i = 0; i < n; ++i) {
      UINT st = UINT(SendMessageW(lv, LVM_GETITEMSTATE, WPARAM(i), LVIS_FOCUSED | LVIS_SELECTED));
      if (st == 0) continue;
      marked += " " + std::to_string(i) + ((st & LVIS_SELECTED) ? "s" : "") + ((st & LVIS_FOCUSED) ? "f" : "");
    }
    Show("scenario: " + std::to_string(n) + " items, marked:" + (marked.empty() ? " none" : marked) + "\n");
    return true;
  }
  return false;
}

}  // namespace play
}  // namespace scenario
