#pragma once

#include "sysop/wall_view.h"

/// For each row of `view` that the log says a caller of this board added,
/// whether its post was sent, when, or whether it waits, into the row's
/// `post`: from the network's state in `folder` (QUIPWALL.NET) and the
/// records beside the settings file, both read as they stand, without a
/// lock (a look never waits for an import), each bounded as the import
/// bounds it. Nothing is known where no QUIPWALL.FTN stands beside the
/// settings file, or what cannot be read.
void ReadPostStatus(const char* folder, WallView& view);
