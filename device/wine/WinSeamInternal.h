// WinSeamInternal.h - what the Windows seam's files share (WinSeam.cpp,
// WinSeamMenus.cpp, WinSeamScreen.cpp).
#pragma once

#include <string>

namespace scenario {

// UTF-16 as UTF-8; n < 0: up to the terminator.
std::string Utf8(const char16_t *s, int n = -1);

}  // namespace scenario
