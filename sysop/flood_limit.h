#pragma once

#include "wall/wall_store.h"

/// The flood limit: a board user who added a line less than so many
/// minutes ago may not add another yet. A line stamped later than the clock
/// (a clock that ran ahead, then was put right) counts from when the door
/// first met it, which the log records in a "seen" line.
///
/// A caller with no board user (on a wall of its own TCP port) is keyed by
/// the address they call from, which the log keeps in the board user's field.

/// Seconds until a board user whose last line was added at `lastAdded` may
/// add another under a limit of `limitMinutes`, at `now` (all in seconds
/// since 1970): 0 when they may now. A line stamped later than `now` counts
/// as added now.
long long SecondsToWait(long long lastAdded, long long now, int limitMinutes);

/// The minutes to tell a caller who must wait `seconds`: rounded up, so that
/// a caller who comes back when told is never too early.
int MinutesToTell(long long seconds);

/// The minutes `user` must wait at `now` under a limit of `limitMinutes`,
/// from the log of the wall in `store`, read back from its end only as far
/// as the limit reaches; 0 when they may add a line now, when there is no
/// limit or user, or when the log cannot be read. A line of theirs stamped
/// later than `now` that the log has no "seen" line for gets one, as a
/// change of the store that only logs, with one try at its lock: this comes
/// before the caller's question, which must not wait on another node's
/// save, and a run that finds the lock held leaves the line to the next.
int MinutesUntilNextLine(FolderWallStore& store, const char* user,
                         int limitMinutes, long long now);

/// The limit asked again under the saves' lock, with the log as it stands.
class FloodLimit final : public AddLimit {
 public:
  /// A limit of `minutes`.
  constexpr explicit FloodLimit(int minutes) : minutes_(minutes) {}
  /// True when `user` must still wait by the log in `folderFd`.
  bool HoldsBack(int folderFd, const char* user, long long now) const override;

 private:
  int minutes_;
};
