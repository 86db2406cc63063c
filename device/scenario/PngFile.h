// PngFile.h - PNG pictures for the scenario player on the emulated device
// (libpng): the saved pictures of "match-screen" and the difference pictures.
#pragma once

#include <string>

#include "ScreenMatch.h"

namespace scenario {

// Reads an 8-bit RGB (or any PNG libpng can turn into it) file.  False with
// *error naming the file.
bool ReadPng(const std::string &path, Picture *out, std::string *error);
// Writes an 8-bit RGB PNG: under a fresh name beside it, then renamed into
// place, so a reader never sees half a file; a symbolic link at `path` is
// refused rather than written through.  False with *error naming the file.
bool WritePng(const std::string &path, const Picture &picture, std::string *error);

}  // namespace scenario
