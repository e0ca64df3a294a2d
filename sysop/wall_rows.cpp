#include "sysop/wall_rows.h"

void RemoveRows(WallList& list, RowSet rows) {
  // From the bottom up: each kept row moves down to the lowest free place.
  int to = kWallSize;
  for (int from = kWallSize; from >= 1; --from) {
    if (rows.Has(from)) continue;
    if (to != from) list.Entry(to) = list.Entry(from);
    --to;
  }
  for (; to >= 1; --to) list.Entry(to) = WallEntry{};
}
