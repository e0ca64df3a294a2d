#pragma once

#include <cstddef>

#include "net/echo_message.h"
#include "wall/wall_list.h"

/// The network's own state beside the wall: the MSGID serial last given,
/// the rank of each line of the wall (when it was posted and its MSGID),
/// and the caller's lines still to post. Read and written only under its
/// own file's lock, which a change of the wall takes inside the wall's.
inline constexpr const char* kNetStateFileName = "QUIPWALL.NET";

/// The longest state file read.
inline constexpr std::size_t kNetStateFileLimit = 256 * 1024;

/// The most posts kept waiting for the tosser's inbound.
inline constexpr int kPendingLimit = 1000;

/// A line of the wall with its place in the network's order.
struct RankedLine {
  /// When it was posted, UTC; kUnranked for a line the network has no
  /// rank for (older than any posted), kEmptyRow for an empty row.
  long long time = 0;
  char msgId[kMsgIdLimit + 1] = {};  ///< empty for a message without one
  WallEntry entry = {};              ///< the row itself
};

inline constexpr long long kUnranked = -1;
inline constexpr long long kEmptyRow = -2;

/// True when `a` is newer than `b`: posted later, or in the same second
/// with the greater MSGID, byte by byte.
bool IsNewer(const RankedLine& a, const RankedLine& b);

/// A caller's line still to post.
struct PendingPost {
  unsigned long serial = 0;  ///< its MSGID's serial
  long long time = 0;        ///< when it was saved, UTC
  int utcOffsetMinutes = 0;  ///< the board's zone then
  WallEntry entry = {};      ///< the line as saved
};

/// The state file's contents.
struct NetState {
  unsigned long serial = 0;          ///< the last MSGID serial given
  RankedLine rows[kWallSize];        ///< the ranked rows, oldest first
  int rowCount = 0;                  ///< how many of `rows` count
  PendingPost posts[kPendingLimit];  ///< oldest first
  int postCount = 0;                 ///< how many of `posts` count
};

/// Reads the state file's bytes; lines it does not know are passed over.
void ReadNetState(const char* bytes, std::size_t length, NetState& state);

/// Writes the state as the file holds it into `out` (a full state fits
/// with room to spare); returns its length.
std::size_t FormatNetState(const NetState& state,
                           char (&out)[kNetStateFileLimit]);

/// The next MSGID serial at `now`: greater than the last, and never below
/// the time, so that a state file lost never brings an old serial back.
unsigned long NextSerial(const NetState& state, long long now);

/// The ranks of the wall's rows as `list` holds them now: each row takes
/// the rank the state keeps for the same handle and text, in order; a row
/// the state has none for is kUnranked, an empty one kEmptyRow.
void RankRows(const WallList& list, const NetState& state,
              RankedLine (&rows)[kWallSize]);

/// True when a row of `rows` holds the message `msgId`.
bool OnTheWall(const RankedLine (&rows)[kWallSize], const char* msgId);

/// Puts `line` into `rows` (oldest first), the oldest row dropping out;
/// false, with nothing changed, when it is older than every row.
bool Enter(RankedLine (&rows)[kWallSize], const RankedLine& line);

/// The wall of `rows`, and its ranks into `state`.
void StoreRows(const RankedLine (&rows)[kWallSize], WallList& list,
               NetState& state);
