#pragma once

#include <cstdint>

#include "net/echo_message.h"
#include "wall/wall_list.h"

// The network's order of the wall's rows: each line by when it was posted,
// and in a tie by its MSGID, so that every board of the network shows the
// same twelve lines in the same order whatever order they arrived in.

/// A line of the wall with its place in the network's order.
struct RankedLine {
  /// When it was posted, UTC; kUnranked for a line the network has no
  /// rank for (older than any posted), kEmptyRow for an empty row.
  long long time = 0;
  char msgId[kMsgIdLimit + 1] = {};  ///< empty for a message without one
  /// The id the seen store knows the message by (0: none), so that the
  /// line on the wall is known again whatever the store holds.
  std::uint64_t seenId = 0;
  WallEntry entry = {};  ///< the row itself
  /// For this board's own line, when its post was written into Send, UTC;
  /// 0 while it waits, or when not known.
  long long sent = 0;
};

inline constexpr long long kUnranked = -1;
inline constexpr long long kEmptyRow = -2;

/// How far ahead of the import's clock a line may be dated: a later date
/// counts as the time it arrived, so no line from the network outranks a
/// line a caller saves now by more than this.
inline constexpr long long kAheadSeconds = 5 * 60;

/// True when `a` is newer than `b`: posted later, or in the same second
/// with the greater MSGID, byte by byte.
bool IsNewer(const RankedLine& a, const RankedLine& b);

/// True when `a` and `b` are the same handle and text.
bool SameEntry(const WallEntry& a, const WallEntry& b);

/// The ranks of the wall's rows as `list` holds them now, into `rows`:
/// each row takes the first of the `count` `ranks` (oldest first) after the
/// last taken with the same handle and text; a row with none is kUnranked,
/// an empty one kEmptyRow.
void RankRows(const WallList& list, const RankedLine* ranks, int count,
              RankedLine (&rows)[kWallSize]);

/// The row of `rows` the network knows by `seenId`, or -1.
int RowOf(const RankedLine (&rows)[kWallSize], std::uint64_t seenId);

/// The first row of `rows` without a rank that shows `entry`, or -1.
int UnrankedRowOf(const RankedLine (&rows)[kWallSize], const WallEntry& entry);

/// Puts `line` into `rows` (oldest first), the oldest row dropping out;
/// false, with nothing changed, when it is older than every row.
bool Enter(RankedLine (&rows)[kWallSize], const RankedLine& line);

/// The wall of `rows` into `list`, and the ranks of its ranked rows, oldest
/// first, into `ranks` (room for kWallSize); returns how many.
int StoreRows(const RankedLine (&rows)[kWallSize], WallList& list,
              RankedLine (&ranks)[kWallSize]);
