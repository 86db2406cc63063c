// Options.cpp - the device runner's command line: its usage text, the
// display profile's name, --reg's keys and values, the scenario.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The platform's headers (through Options.h) after the standard library's.
#include "Options.h"
#include "Scenario.h"
#include "Window.h"

namespace cedevice {

namespace {

const char kUsage[] =
    "usage: cedevice [options] [SCENARIO]\n"
    "\n"
    "Boots the emulated device, starts the gallery \"\\windows\\pimg.exe\", which loads\n"
    "the plug-in \"\\Windows\\Galvex.dll\" and hands it its list view, and plays the\n"
    "scenario SCENARIO (default: scenarios/default.scn): taps, keys, commands,\n"
    "waits, screenshots, closing.  Then it shuts the device down and prints the\n"
    "debug port (UTF-8), with the scenario's steps among its lines.\n"
    "\n"
    "options:\n"
    "  --device DIR         keep the device in DIR from one run to the next: DIR/root is\n"
    "                       the device's \"\\\", DIR/registry.reg its registry (default: a\n"
    "                       fresh copy of the image in the build's run-device/ each run)\n"
    "  --fresh              start the --device folder anew from the built image\n"
    "  --reg KEY NAME=VALUE set a registry value before the gallery starts; KEY below\n"
    "                       HKEY_LOCAL_MACHINE (an \"HKLM\\\" or \"HKEY_LOCAL_MACHINE\\\" prefix\n"
    "                       is allowed, another root is refused), VALUE dword:HEX or\n"
    "                       decimal digits (REG_DWORD; no sign, at most 32 bits), sz:TEXT\n"
    "                       or other text (REG_SZ); -1, +5 or 0x10 are refused (write\n"
    "                       dword:ffffffff, 5, dword:10, or sz:-1 for the text).\n"
    "                       May be repeated.  Values under the log's key wait for the\n"
    "                       module's first run when the device has no log settings yet.\n"
    "                       Example:  --reg SOFTWARE\\Norva\\DebLogger OutputType=3\n"
    "  --screenshot FILE    where the scenario's \"screenshot\" steps save the screen (PNG);\n"
    "                       a failed \"match-screen\" writes its difference picture there\n"
    "  --update-screens     \"match-screen\" steps write the screen to the pictures they\n"
    "                       name instead of comparing (to accept a deliberate change)\n"
    "  --display NAME       qvga (240x320, 96 dpi, the default), vga (480x640) or wvga\n"
    "                       (480x800, both 192 dpi); add -landscape for the landscape form\n"
    "  --real-clock         use the host's clock instead of the virtual one\n"
    "  --help               this text\n";

// Takes the suffix off its own copy of the name, then looks up the rest: "vga-landscape" becomes
// "vga" with Orientation::Landscape. False for an unknown name; the orientation has been written
// by then, so the caller must stop rather than go on with *options.
bool ParseDisplay(std::string name, Options *options) {
  const std::string landscape = "-landscape";
  // Set again on each call, so in "--display vga-landscape --display qvga" the last one decides
  // both values.
  options->orientation = cesim::host::Orientation::Portrait;
  // The strict size test keeps the subtraction from wrapping for short names and leaves a bare
  // "-landscape" whole, which then matches no profile and is refused.
  if (name.size() > landscape.size() && name.compare(name.size() - landscape.size(), landscape.size(), landscape) == 0) {
    options->orientation = cesim::host::Orientation::Landscape;
    name.resize(name.size() - landscape.size());
  }
  if (name == "qvga") options->display = cesim::host::DisplayProfile::Qvga;
  else if (name == "vga") options->display = cesim::host::DisplayProfile::Vga;
  else if (name == "wvga") options->display = cesim::host::DisplayProfile::Wvga;
  else return false;
  return true;
}

// Takes an "HKLM\" or "HKEY_LOCAL_MACHINE\" prefix (any case) off a --reg key;
// false for a key that names another root ("HKCU\...", "HKEY_USERS", ...),
// which would otherwise become a key of that name below HKEY_LOCAL_MACHINE.
bool LocalMachineKey(std::string *key) {
  // Without a backslash find gives npos and substr takes the whole key, so a bare "HKCU" is
  // recognised as well.
  std::string first = key->substr(0, key->find('\\'));
  for (char &c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Only the root is compared in upper case; the rest keeps its spelling: "hklm\Software\X"
  // becomes "Software\X". "HKLM" alone leaves an empty key.
  if (first == "HKLM" || first == "HKEY_LOCAL_MACHINE") {
    *key = first.size() < key->size() ? key->substr(first.size() + 1) : std::string();
    return true;
  }
  // The short names must match the whole first part, so "HKCUTools\X" passes as a plain key, while
  // rfind at position 0 is a prefix test that refuses whatever starts with "HKEY_". *key is
  // unchanged on this path.
  return !(first == "HKCU" || first == "HKCR" || first == "HKU" || first == "HKCC" || first.rfind("HKEY_", 0) == 0);
}

// 0 on success, 1 to stop with an error, 2 to stop after --help.
}  // namespace

// Goes through the arguments once from left to right and stops at the first error, with what came
// before already stored in *options. A repeated option replaces its earlier value, except --reg,
// which adds to the list in order.
int ParseOptions(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(live::kWindowUsage, stdout);
      return 2;
    } else if (a == "--device" && i + 1 < argc) {
      options->device = argv[++i];
      options->keep = true;
    } else if (a == "--fresh") {
      options->fresh = true;
    } else if (a == "--real-clock") {
      options->realClock = true;
    } else if (a == "--reg" && i + 2 < argc) {
      std::string key = argv[++i];
      std::string assignment = argv[++i];
      // The first '=' divides name from value, so "Path=a=b" sets Path to "a=b". An empty name is
      // refused here; an empty value goes on to ParseRegistryValue.
      size_t eq = assignment.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "cedevice: --reg wants NAME=VALUE, not '%s'\n", assignment.c_str());
        return 1;
      }
      // Strips the prefix from key in place, so the message for a bad value and the stored setting
      // both have the key without it.
      if (!LocalMachineKey(&key)) {
        std::fprintf(stderr,
                     "cedevice: --reg %s: only keys of HKEY_LOCAL_MACHINE are set; give the key below it (an "
                     "\"HKLM\\\" prefix is allowed)\n",
                     scenario::Shown(key).c_str());
        return 1;
      }
      // Parsed only to report a bad value now; the result is dropped and the setting keeps the
      // text, which has to be parsed again where it is applied.
      scenario::RegistryValue value;
      std::string bad;
      if (!scenario::ParseRegistryValue(assignment.substr(eq + 1), &value, &bad)) {
        std::fprintf(stderr, "cedevice: --reg %s %s: %s\n", scenario::Shown(key).c_str(),
                     scenario::Shown(assignment.substr(0, eq)).c_str(), bad.c_str());
        return 1;
      }
      options->reg.push_back({key, assignment.substr(0, eq), assignment.substr(eq + 1)});
    } else if (a == "--screenshot" && i + 1 < argc) {
      options->screenshot = argv[++i];
    } else if (a == "--update-screens") {
      options->updateScreens = true;
    } else if (a == "--display" && i + 1 < argc) {
      if (!ParseDisplay(argv[++i], options)) {
        std::fprintf(stderr, "cedevice: unknown display '%s' (qvga, vga, wvga, with -landscape)\n", argv[i]);
        return 1;
      }
    } else if (!a.empty() && a[0] != '-') {
      options->scenario = a;
    } else {
      // Also reached by an empty argument, a lone "-" and an option too near the end for its
      // values, such as --reg with only a key: the bounds tests above fail and it falls through to
      // here.
      std::fprintf(stderr, "cedevice: unknown or incomplete option '%s' (see --help)\n", a.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace cedevice
