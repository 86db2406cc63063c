// Options.h - the device runner's command line: what it asks for and the
// parse of it (the live window's own options: Window.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <cesim/screen.h>

namespace cedevice {

namespace fs = std::filesystem;

struct RegSetting {
  std::string key;
  std::string name;
  std::string value;
};

struct Options {
  fs::path device = CEDEVICE_DEFAULT_DEVICE;
  bool keep = false;  // --device: the device stays from one run to the next
  bool fresh = false;
  bool realClock = false;
  std::vector<RegSetting> reg;
  std::string scenario = CEDEVICE_DEFAULT_SCENARIO;
  std::string screenshot;
  bool updateScreens = false;
  cesim::host::DisplayProfile display = cesim::host::DisplayProfile::Qvga;
  cesim::host::Orientation orientation = cesim::host::Orientation::Portrait;
};

// Reads the options (not the live window's, which Window.h takes first):
// 0 on success, 1 to stop with an error (said on standard error), 2 to stop
// after --help (printed).
int ParseOptions(int argc, char **argv, Options *options);

}  // namespace cedevice
