#pragma once

#include "board/row_set.h"
#include "wall/wall_list.h"

/// Takes `rows` out of `list`:
/// the rows above each one move down, so that the wall stays one block with
/// the newest line at the bottom, and the rows freed at the top are empty.
void RemoveRows(WallList& list, RowSet rows);
