#pragma once

#include <limits.h>

#include <cstddef>

#include "files/locked_file.h"
#include "net/net_state.h"
#include "wall/wall_store.h"

/// Reads the whole of the file `file` holds locked into `out`, `limit`
/// bytes long, its length into `length`. Returns 0, the errno of a read
/// error, or EFBIG when it is longer than `limit`.
int ReadLocked(LockedFile& file, char* out, std::size_t limit,
               std::size_t& length);

/// Takes the lock of the network's state in `folder`, waiting as a save
/// does for `lockMilliseconds` with none completing, and reads it into
/// `state` (a missing file is a new state). Returns 0, or the errno of the
/// fault, nothing then held.
int LockNetState(const char* folder, LockedFile& file, NetState& state,
                 int lockMilliseconds = kSaveLockTimeoutMilliseconds);

/// Replaces the locked state file with `state`, crash-safely. Returns 0 or
/// the errno of the fault.
int StoreNetState(LockedFile& file, const NetState& state);

/// The offset of the local time from UTC at `now`, in whole minutes (0 where
/// it is no whole number of minutes).
int LocalUtcOffsetMinutes(long long now);
