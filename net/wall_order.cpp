/*
 * Keeps the wall's rows in the network's order, oldest first. RankRows joins a wall list with its
 * stored ranks, Enter places a new line among the rows, and StoreRows splits them into list and
 * ranks again. Unranked and empty rows have negative times, so they sort below posted lines and
 * are stored without a rank.
 */
#include "net/wall_order.h"

#include <cstring>

bool IsNewer(const RankedLine& a, const RankedLine& b) {
  if (a.time != b.time) return a.time > b.time;
  return std::strcmp(a.msgId, b.msgId) > 0;  // unsigned bytes, as memcmp
}

bool SameEntry(const WallEntry& a, const WallEntry& b) {
  return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.text, b.text) == 0;
}

void RankRows(const WallList& list, const RankedLine* ranks, int count,
              RankedLine (&rows)[kWallSize]) {
  int next = 0;  // the ranks are matched in order
  for (int n = 1; n <= kWallSize; ++n) {
    RankedLine& row = rows[n - 1];
    row = RankedLine{};
    row.entry = list.Entry(n);
    if (IsEmptyRow(row.entry)) {
      row.time = kEmptyRow;
      continue;
    }
    row.time = kUnranked;
    for (int i = next; i < count; ++i) {
      if (SameEntry(ranks[i].entry, row.entry)) {
        row = ranks[i];
        // Moving past the match gives two equal rows separate ranks; ranks skipped on the way are
        // not tried again.
        next = i + 1;
        break;
      }
    }
  }
}

int RowOf(const RankedLine (&rows)[kWallSize], std::uint64_t seenId) {
  // Rows without an id hold 0 too, and would all match.
  if (seenId == 0) return -1;
  for (int i = 0; i < kWallSize; ++i) {
    if (rows[i].time >= 0 && rows[i].seenId == seenId) return i;
  }
  return -1;
}

int UnrankedRowOf(const RankedLine (&rows)[kWallSize], const WallEntry& entry) {
  for (int i = 0; i < kWallSize; ++i) {
    if (rows[i].time == kUnranked && SameEntry(rows[i].entry, entry)) return i;
  }
  return -1;
}

bool Enter(RankedLine (&rows)[kWallSize], const RankedLine& line) {
  // Rows are kept oldest first; unranked rows keep their order among
  // themselves, below every posted line.
  int place = 0;  // rows before it: those not newer than it
  while (place < kWallSize && !IsNewer(rows[place], line)) ++place;
  if (place == 0) return false;
  // With `place` 5, rows 1 to 4 move to 0 to 3 and the line becomes row 4.
  for (int i = 0; i + 1 < place; ++i) rows[i] = rows[i + 1];
  rows[place - 1] = line;
  return true;
}

int StoreRows(const RankedLine (&rows)[kWallSize], WallList& list,
              RankedLine (&ranks)[kWallSize]) {
  int count = 0;
  for (int n = 1; n <= kWallSize; ++n) {
    list.Entry(n) = rows[n - 1].entry;
    if (rows[n - 1].time >= 0) ranks[count++] = rows[n - 1];
  }
  return count;
}
