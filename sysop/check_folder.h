#pragma once

#include "net/net_settings.h"

/// Looks at the door's folder `folder` as a run and a save will use it: the
/// settings file (present, a regular file, readable and writable, one name
/// only, in a folder a save may replace it in), the screen file, the log
/// (never a link; writable, or makeable where missing) and QUIPWALL.FTN,
/// with what the network keeps beside it where that file is there.
/// Each fault goes to `report` as one line naming the file; `networked` says
/// whether QUIPWALL.FTN is there, and `net` what it says. Returns the number
/// of faults.
int CheckFolder(const char* folder, bool& networked, NetSettings& net, ProblemReport report,
                void* context);

/// --check in the current folder: each fault on stderr, one line each, and
/// status 1; none: a one-line summary on `out` and status 0.
int CheckDoorFolder(int out);
