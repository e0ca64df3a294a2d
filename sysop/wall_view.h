#pragma once

#include "sysop/log_match.h"
#include "wall/wall_store.h"

/// The wall as the sysop's commands show it: its rows, and what the log
/// knows of each.
struct WallView {
  WallList list = {};
  RowRecord rows[kWallSize];
};

/// Reads the wall from `store` (through links, as the door does) and
/// matches its rows with the log beside it, read from
/// its end. Reading takes no part in the saves' lock, since a save replaces
/// the file whole; only when the log does not account for every row, as
/// while a save is between its file and its log line, does it read both
/// again under the lock, as far as the lock can be had. Returns 0, or the
/// errno of a settings file that cannot be read (EINVAL for one that is no
/// regular file); a log that cannot be read leaves the rows unknown.
int ReadWallView(FolderWallStore& store, WallView& view);
