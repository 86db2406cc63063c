// ShellTestLib.cpp - a device library for the program tests: one export.
#include <windows.h>

extern "C" int Answer() { return 42; }
