// WindowOptions.cpp - the live window's command-line options and their
// lines of --help.
#include "Window.h"

#include <cstdlib>
#include <string>

namespace live {

const char kWindowUsage[] =
    "  --window             show the device's screen in a window on the desktop and let\n"
    "                       the user go on after the scenario (without SCENARIO: just the\n"
    "                       gallery); the device clock runs in real time, the debug port\n"
    "                       prints as lines come, closing the window closes the gallery.\n"
    "                       Mouse: the stylus.  Keys: arrows the navigation pad, Enter the\n"
    "                       action key, F1 and F2 the left and right soft keys, Escape\n"
    "                       Back, Home, End, Page Up and Page Down; F12 saves the screen\n"
    "                       as cedevice-screen-N.png in the current folder.  F2 (Menu)\n"
    "                       opens the gallery's menu on the device's screen: tap an\n"
    "                       item, or Up/Down and Enter; Escape or a tap outside closes\n"
    "                       it\n"
    "  --record FILE        with --window: write what you do as a scenario to FILE (a new\n"
    "                       file), step by step; ./run FILE plays the session again\n"
    "  --zoom N             show each device pixel as N x N (1 to 4, default 1)\n";

bool TakeWindowOptions(int *argc, char **argv, WindowOptions *options, std::string *error) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    if (a == "--window") {
      options->window = true;
    } else if (a == "--zoom") {
      char *end = nullptr;
      long z = i + 1 < *argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (i + 1 >= *argc || !end || *end || z < 1 || z > 4) {
        *error = "--zoom wants a whole number from 1 to 4";
        return false;
      }
      options->zoom = int(z);
      ++i;
    } else if (a == "--record") {
      if (i + 1 >= *argc || !argv[i + 1][0]) {
        *error = "--record wants the scenario file to write";
        return false;
      }
      options->record = argv[++i];
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
  argv[out] = nullptr;
  return true;
}

}  // namespace live
