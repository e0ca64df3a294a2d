#pragma once

#include "board/row_set.h"
#include "wall/wall_store.h"

/// The sysop's commands, on the wall in `store`. Each does its job and
/// returns the program's exit status: 0 when done, 1 after a fault, named in
/// one line on stderr.

/// --list: prints the wall on `out` as rows 1 (the oldest) to 12, each
/// line's id, and when and by which board user each line was added where
/// the log knows it, and for a line of this board on a network whether its
/// post was sent, and when, or waits (the network's state in `folder`).
int ListWall(FolderWallStore& store, const char* folder, int out);

/// --remove: takes `rows` and the lines of `ids` (wherever they stand now)
/// out of the wall under the saves' lock, records each removed line in the
/// log and prints it on `out`; then refreshes the export in `webFolder`,
/// when one is given. A wall that cannot be replaced, whose row of `rows`
/// is empty, or that no longer holds a line of one of `ids`, is left exactly
/// as it was: nothing is removed.
int RemoveFromWall(FolderWallStore& store, RowSet rows, const LineIds& ids,
                   const char* webFolder, int out);

/// --export: writes the wall's export into `folder`.
int ExportTo(FolderWallStore& store, const char* folder);
