#pragma once

#include <cerrno>
#include <cstddef>

#include "files/locked_file.h"
#include "net/post_record.h"
#include "net/wall_order.h"

/// The network's own state beside the wall: the MSGID serial last given,
/// the rank of each line of the wall (and for this board's own, when its
/// post was sent), and the callers' lines still to post.
/// Read and written by the import alone, under its file's lock, which the
/// import holds for its whole run (the network's lock: taken before the
/// wall's, never after it).
inline constexpr const char* kNetStateFileName = "QUIPWALL.NET";

/// Where a damaged state file is kept as it was, beside it.
inline constexpr const char* kDamagedStateFileName = "QUIPWALL.NET.damaged";

/// The longest state file read.
inline constexpr std::size_t kNetStateFileLimit = 256 * 1024;

/// The most posts kept waiting for the tosser's inbound.
inline constexpr int kPendingLimit = 1000;

/// The times a state file may hold: from 1980, the first a message's date
/// can say, to the end of 2079, its last.
inline constexpr long long kEarliestTime = 315532800;
inline constexpr long long kLatestTime = 3471292799;

/// A caller's line still to post. No initializers: the state's table of
/// them is touched only as far as it is filled (`PendingPost{}` is empty).
struct PendingPost {
  unsigned long serial;  ///< its MSGID's serial, 32 bits
  long long time;        ///< when it counts as posted, UTC
  int utcOffsetMinutes;  ///< the board's zone when it was saved
  RecordTag record;      ///< the record it was taken from; pid 0: none
  WallEntry entry;       ///< the line as saved
};

/// The state file's contents.
struct NetState {
  unsigned long serial = 0;          ///< the last MSGID serial given
  RankedLine rows[kWallSize];        ///< the ranked rows, oldest first
  int rowCount = 0;                  ///< how many of `rows` count
  PendingPost posts[kPendingLimit];  ///< oldest first
  int postCount = 0;                 ///< how many of `posts` count
};

/// ReadNetState's fault for a file that holds lines it cannot take.
inline constexpr int kStateDamaged = EBADMSG;

/// Where a state file is damaged, for the sysop.
struct StateDamage {
  int line = 0;        ///< the first damaged line, from 1; 0: none
  char what[64] = {};  ///< what is wrong with it
  /// The errno of a copy into kDamagedStateFileName that could not be
  /// made, or 0.
  int copyError = 0;
};

/// Reads the state file's bytes into `state`: every number bounded (the
/// serial to 32 bits, times to kEarliestTime..kLatestTime, a rank or a post
/// dated more than kAheadSeconds after `now` held at `now`, UTC offsets
/// within a day), every handle and text as a wall row holds them. A damaged
/// line is passed over, the rest taken. Returns 0, or kStateDamaged with
/// the first damage in `damage`.
int ReadNetState(const char* bytes, std::size_t length, long long now,
                 NetState& state, StateDamage& damage);

/// Writes the state as the file holds it into `out` (a full state fits
/// with room to spare); returns its length.
std::size_t FormatNetState(const NetState& state,
                           char (&out)[kNetStateFileLimit]);

/// The next MSGID serial at `now`: greater than the last, and never below
/// the time, so that a state file lost never brings an old serial back.
unsigned long NextSerial(const NetState& state, long long now);

/// The state file of a folder, locked for one import. About 256 KB: an
/// object lives in static storage or inside one that does.
class NetStateFile {
 public:
  /// Takes the lock of the state in `folder`, waiting as long as
  /// `lockMilliseconds` with no other import completing. Returns 0 or the
  /// errno of the fault.
  int Lock(const char* folder, int lockMilliseconds);

  /// Reads the locked file into `state` (a missing or empty file is a new
  /// state), as ReadNetState does. Returns 0, the errno of the fault, EFBIG
  /// for a file longer than kNetStateFileLimit, or kStateDamaged; a damaged
  /// file is kept as it was in kDamagedStateFileName beside it first.
  int Read(long long now, NetState& state, StateDamage& damage);

  /// Replaces the locked file with `state`, crash-safely, and syncs its
  /// folder: the new state is on the disk when it returns. Returns 0 or
  /// the errno of the fault, the file then as it was.
  int Store(const NetState& state);

  /// Lets the lock go.
  void Release() { file_.Release(); }

 private:
  LockedFile file_;
  char text_[kNetStateFileLimit];
};
