// Boot and shutdown steps of the kernel's own parts, called by the device
// (kernel/device.cpp) in a fixed order.  Not for other areas: they use
// RegisterDeviceHooks in core.h.
#pragma once

#include "internal/core.h"

#include <string>

namespace cesim::kernel {

// clock.cpp
void ClockBoot(bool virtualClock);

// paths.cpp
// Takes over `fd` (an O_PATH descriptor of the root folder, closed on failure).
bool PathsBoot(const std::filesystem::path &root, const std::string &canonical, int fd, std::string *error);
void PathsShutdown();

// process.cpp
void ProcessesBoot();
void ProcessesEndAll();     // process-end hooks for every live process (records stay)
void ProcessesClear();
bool IsThreadId(DWORD id);  // an id that GetCurrentThreadId gave some thread

// handles.cpp
void HandlesBoot();
void HandlesClear();

// debug/debugport.cpp
void DebugPortBoot(bool echo);
void DebugPortShutdown();

// registry/registry.cpp
bool RegistryBoot(const std::filesystem::path &file, std::string *error);
bool RegistrySave(bool onlyWhenChanged, std::string *error);
void RegistryShutdown();

}  // namespace cesim::kernel
