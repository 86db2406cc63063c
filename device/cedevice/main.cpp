// cedevice - boots the emulated device, starts the gallery ("\windows\pimg.exe")
// with the plug-in module, plays a scenario (a scripted session: taps, keys,
// commands, waits, screenshots) and prints what the device wrote to its debug
// port.
//
// Each run plays on a fresh copy of the built device image in the build's
// run-device/ folder, so a scenario gives the same result whatever ran before
// it.  --device DIR keeps a device instead: its root "\" in DIR/root and its
// registry in DIR/registry.reg, so registry values the module creates, and log
// files it writes, stay from one run to the next; the first run (or --fresh)
// copies the image there, later runs bring the image's program files up to
// date (see DeviceFolder.h).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <cesim/host.h>
#include <cesim/programs.h>
#include <cesim/screen.h>

#include "CeSeam.h"
#include "DeviceFolder.h"
#include "DevicePrograms.h"
#include "Options.h"
#include "Gallery.h"
#include "Recorder.h"
#include "Scenario.h"
#include "ScreenMatch.h"
#include "Window.h"

namespace fs = std::filesystem;

namespace {

using cedevice::Options;
using cedevice::RegSetting;

// The device folder from the built image: a fresh copy unless --device keeps one.
bool PrepareDevice(const Options &options) {
  cedevice::PrepareResult r =
      cedevice::PrepareDeviceFolder(CEDEVICE_IMAGE_DIR, options.device, options.fresh || !options.keep);
  std::fputs(r.notes.c_str(), stderr);
  if (!r.ok) std::fprintf(stderr, "cedevice: %s\n", r.error.c_str());
  return r.ok;
}

bool ApplyRegistrySetting(const RegSetting &s) {
  HKEY key = nullptr;
  std::u16string path = scenario::Widen(s.key), name = scenario::Widen(s.name);
  // The device's RegCreateKeyExW refuses a subkey that starts with a backslash.
  while (!path.empty() && path[0] == u'\\') path.erase(0, 1);
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    std::fprintf(stderr, "cedevice: cannot create registry key %s\n", s.key.c_str());
    return false;
  }
  scenario::RegistryValue v;
  std::string bad;
  scenario::ParseRegistryValue(s.value, &v, &bad);  // checked with the options
  LONG rc;
  if (v.isDword) {
    rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v.dword), sizeof v.dword);
  } else {
    std::u16string text = scenario::Widen(v.text);
    rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "cedevice: cannot set %s\\%s\n", s.key.c_str(), s.name.c_str());
    return false;
  }
  return true;
}

// The module creates its log's settings ("SOFTWARE\Norva\DebLogger" with its
// defaults and the "Zone" subkey) on its first run, only when the key is new;
// a key that --reg made first would leave the log without them for good.  So
// when a --reg value goes below that key and the key is not there yet, the
// module runs once (loaded and let go in the gallery's process) before the
// values are set.
void LetTheModuleCreateItsLogSettings(const std::vector<RegSetting> &reg) {
  const std::u16string logKey = u"software\\norva\\deblogger";
  bool below = false;
  for (const RegSetting &s : reg) {
    std::u16string k = scenario::Widen(s.key);
    while (!k.empty() && k[0] == u'\\') k.erase(0, 1);
    for (char16_t &c : k) c = c < 0x80 ? char16_t(std::tolower(c)) : c;
    below |= k.compare(0, logKey.size(), logKey) == 0 && (k.size() == logKey.size() || k[logKey.size()] == u'\\');
  }
  HKEY key = nullptr;
  if (!below || RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva\\DebLogger", 0, 0, &key) == ERROR_SUCCESS) {
    if (key) RegCloseKey(key);
    return;
  }
  std::fputs("cedevice: the device has no log settings yet: the module's first run creates them before the --reg "
             "values are set\n",
             stdout);
  HMODULE module = LoadLibraryW(u"\\Windows\\Galvex.dll");
  if (module) FreeLibrary(module);
  else std::fputs("cedevice: the module did not load; the --reg values are set as given\n", stderr);
}

// The first lines of a recording: the display and the registry values it
// was made with, and how to play it again.
std::string RecordingHeader(const Options &options, const std::string &file, bool noScenario) {
  cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  const std::string display = scenario::DisplayName(d.width, d.height);
  std::string out = "# Recorded in the live window (cedevice --window --record).\n";
  out += "# Display: " + display + " (" + std::to_string(d.width) + "x" + std::to_string(d.height) + ", " +
         std::to_string(d.dpi) + " dpi).\n";
  std::string reg, again = "./run --display " + display;
  for (const RegSetting &s : options.reg) {
    std::string one = "'" + s.key + "' '" + s.name + "=" + s.value + "'";
    reg += (reg.empty() ? "" : ", ") + s.key + " " + s.name + "=" + s.value;
    again += " --reg " + one;
  }
  out += "# Registry values set with --reg: " + (reg.empty() ? std::string("none") : reg) + ".\n";
  out += "# Play it again: " + again + " " + file + "\n";
  if (!noScenario) out += "# The steps of " + options.scenario + ", played first:\n";
  return out;
}

// The gallery's thread: the scenario player acts as the gallery's user and
// runs the gallery's messages between its steps.
bool PlayScenario(const Options &options, const scenario::Script &script, live::Window *window,
                  live::Recorder *recorder) {
  scenario::CeSeam seam(options.realClock);
  // A program a scenario names becomes a picker host: a copy of a picker
  // host's program file, run by the picker host.
  seam.addPickerHost = [](const std::u16string &path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CopyFileW(programs::kPickerHostPrograms[0], path.c_str(), TRUE))
      return false;
    programs::RegisterPickerHost(path);
    return true;
  };
  scenario::PlayerOptions player;
  player.instance = GetModuleHandleW(nullptr);
  player.screenshotPath = options.screenshot;
  player.updateScreens = options.updateScreens;
  player.output = [](const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  if (window) {
    // Steps at a pace a person can follow, then the user's turn.
    player.afterStep = [window] { return window->Pause(600); };
    player.userTurn = [window](HWND frame) { window->UserTurn(frame); };
  }
  if (recorder) player.stepPlayed = [recorder](const scenario::Step &s) { recorder->Write(scenario::StepText(s) + "\n"); };
  std::string error;
  bool ok = scenario::Play(script, seam, player, &error);
  std::fflush(stdout);
  if (!ok) std::fprintf(stderr, "cedevice: %s\n", error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  live::WindowOptions windowOptions;
  std::string windowError;
  if (!live::TakeWindowOptions(&argc, argv, &windowOptions, &windowError)) {
    std::fprintf(stderr, "cedevice: %s\n", windowError.c_str());
    return 2;
  }
  int rc = ParseOptions(argc, argv, &options);
  if (rc != 0) return rc == 2 ? 0 : 2;
  // The window: real time; without a scenario of the user's, just the gallery.
  if (windowOptions.window && !live::HaveDesktop(&windowError)) {
    std::fprintf(stderr, "cedevice: %s\n", windowError.c_str());
    return 1;
  }
  if (windowOptions.window) options.realClock = true;
  bool noScenario = windowOptions.window && options.scenario == CEDEVICE_DEFAULT_SCENARIO;
  scenario::Script script;
  std::string error;
  if (noScenario ? !scenario::ParseScript("(window)", "start\n", &script, &error)
                 : !scenario::LoadScript(options.scenario, &script, &error)) {
    std::fprintf(stderr, "cedevice: %s\n", error.c_str());
    return 2;
  }
  // --screenshot names where the scenario's "screenshot" steps (those without
  // a file of their own) save the screen, and where "match-screen" puts what
  // differs: with neither, nothing would be saved.
  if (!options.screenshot.empty()) {
    bool saves = false;
    for (const scenario::Step &s : script.steps)
      saves |= (s.command == "screenshot" && s.args.empty()) || s.command == "match-screen";
    if (!saves && noScenario) {
      std::fprintf(stderr,
                   "cedevice: --screenshot %s: without a scenario nothing would be saved there (in the window "
                   "F12 saves the screen)\n",
                   options.screenshot.c_str());
      return 2;
    }
    if (!saves) {
      std::fprintf(stderr,
                   "cedevice: --screenshot %s: the scenario %s has no \"screenshot\" step, so nothing would be "
                   "saved there (add one where the screen should be saved)\n",
                   options.screenshot.c_str(), options.scenario.c_str());
      return 2;
    }
  }
  // One run at a time on a device folder: a second waits for the first.
  std::string lockError;
  int lock = cedevice::LockDeviceFolder(
      options.device,
      [&] {
        std::fprintf(stderr, "cedevice: another run uses the device folder %s; waiting for it to end\n",
                     options.device.string().c_str());
      },
      &lockError);
  if (lock < 0) {
    std::fprintf(stderr, "cedevice: %s\n", lockError.c_str());
    return 1;
  }
  if (!PrepareDevice(options)) return 1;
  cesim::host::SetDisplay(options.display, options.orientation);
  // --record: the file is made before the device boots, so that a name that
  // cannot be used stops the run at once.
  std::unique_ptr<live::Recorder> recorder;
  std::FILE *recording = nullptr;
  if (!windowOptions.record.empty()) {
    if (!windowOptions.window) {
      std::fprintf(stderr, "cedevice: --record needs --window (it writes what you do in the window)\n");
      return 2;
    }
    if (!live::Recorder::OpenFile(windowOptions.record, &recording, &windowError)) {
      std::fprintf(stderr, "cedevice: %s\n", windowError.c_str());
      return 1;
    }
    recorder = std::make_unique<live::Recorder>([recording](const std::string &text) {
      std::fwrite(text.data(), 1, text.size(), recording);
      std::fflush(recording);
    });
    recorder->Write(RecordingHeader(options, windowOptions.record, noScenario));
  }
  std::unique_ptr<live::Window> window;
  if (windowOptions.window) {
    window = std::make_unique<live::Window>();
    if (!window->Open(windowOptions.zoom, &windowError)) {
      std::fprintf(stderr, "cedevice: %s\n", windowError.c_str());
      return 1;
    }
    if (recorder) window->Record(recorder.get());
  }
  // Other programs may start the gallery too (a picker host runs it inside its
  // own process, which is the next step); as a program it shows the folder
  // named on its command line.
  cesim::host::RegisterProgram(u"\\windows\\pimg.exe", [](HINSTANCE instance, LPWSTR cmdLine, int show) {
    return pimg::PimgMain(instance, cmdLine, show);
  });
  // The camera, the GIF player, gwes and the picture-picker hosts.
  programs::RegisterDevicePrograms();

  cesim::host::BootOptions boot;
  boot.root = options.device / "root";
  boot.registryFile = options.device / "registry.reg";
  boot.virtualClock = !options.realClock;
  boot.echoDebugPort = false;
  if (!cesim::host::Boot(boot)) {
    std::fprintf(stderr, "cedevice: the device did not boot: %s\n", cesim::host::LastBootError().c_str());
    return 1;
  }

  bool ok = true;
  bool displayLost = false;
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  if (pid == 0 || !cesim::host::ActAs(pid)) {
    std::fprintf(stderr, "cedevice: cannot start \\windows\\pimg.exe\n");
    ok = false;
  } else {
    LetTheModuleCreateItsLogSettings(options.reg);
    for (const RegSetting &s : options.reg) ok &= ApplyRegistrySetting(s);
    // What the boot wrote comes first; the player prints the rest as it goes.
    std::string boot = scenario::CeSeam().TakeDebugOutput();
    std::fwrite(boot.data(), 1, boot.size(), stdout);
    ok &= PlayScenario(options, script, window.get(), recorder.get());
    displayLost = window && window->displayLost();
    window.reset();
    cesim::host::StopPrograms(5000);
    cesim::host::EndProcess(pid);
  }
  cesim::host::Shutdown();
  std::string rest = scenario::CeSeam().TakeDebugOutput();
  std::fwrite(rest.data(), 1, rest.size(), stdout);
  if (recording) {
    recorder.reset();
    if (std::fclose(recording) != 0) {
      std::fprintf(stderr, "cedevice: --record %s: the file could not be written\n", windowOptions.record.c_str());
      ok = false;
    } else {
      std::fprintf(stdout, "cedevice: the session is recorded in %s\n", windowOptions.record.c_str());
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (displayLost) std::_Exit(ok ? 0 : 1);
  return ok ? 0 : 1;
}

