#pragma once

#include "wall/wall_list.h"

/// Takes the rows whose bits are set in `rows` (bit n - 1 for row n, as the
/// sysop's commands number them: 1 the oldest, at the top) out of `list`:
/// the rows above each one move down, so that the wall stays one block with
/// the newest line at the bottom, and the rows freed at the top are empty.
void RemoveRows(WallList& list, unsigned rows);

/// True for a row with neither a handle nor a text.
bool IsEmptyRow(const WallEntry& entry);
