#pragma once

#include "sysop/log_match.h"
#include "wall/wall_store.h"

/// The wall as the sysop's commands show it: its rows, and what the log
/// knows of each.
struct WallView {
  WallList list = {};
  RowRecord rows[kWallSize];
};

/// Matches the rows of `view.list` with the log open on `log` (-1: none),
/// read from its end, into `view.rows`.
void MatchRows(int log, WallView& view);

/// Reads the wall from `store` (through links, as the door does) and
/// matches its rows with the log beside it, read from its end. Takes no part
/// in the saves' lock, so a look never waits for the callers: a save
/// replaces the file whole, and the file and the log are taken as they
/// stand. Returns 0, or the errno of a settings file that cannot be read
/// (kNotARegularFile for one that is no regular file); a log that cannot be
/// read leaves the rows unknown.
int ReadWallView(FolderWallStore& store, WallView& view);
