#pragma once

#include "host/host_services.h"

/// The screen file the wall is drawn over, in the board's folder.
inline constexpr const char* kScreenFileName = "QUIPWALL.ANS";

/// One caller's run: loads the wall, draws it over the screen file, asks
/// whether to add a line, takes and saves it on a yes, and ends through the
/// closing screen. `folder` holds the settings file that the save rewrites.
/// Never returns.
[[noreturn]] void WallMain(HostServices& host, Timer& timer,
                           const char* folder);
