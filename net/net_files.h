#pragma once

#include <limits.h>

#include <cstddef>
#include <vector>

#include "files/file_store.h"
#include "net/net_state.h"

/// Writes `folder`/`name` into `out`; false when it does not fit.
bool PathIn(const char* folder, const char* name, char (&out)[PATH_MAX]);

/// Reads the whole of the file `file` holds locked into `out`; false with
/// errno on a read error, or EFBIG when it is longer than `limit`.
bool ReadLocked(const LockedFile& file, std::size_t limit,
                std::vector<char>& out);

/// Takes the lock of the network's state in `folder` and reads it into
/// `state` (a missing file is a new state); false with errno when either
/// fails, nothing then held.
bool LockNetState(const char* folder, LockedFile& file, NetState& state);

/// Replaces the locked state file with `state`, crash-safely; false with
/// errno when it cannot.
bool StoreNetState(LockedFile& file, const NetState& state);

/// The offset of the local time from UTC at `now`, in whole minutes (0 where
/// it is no whole number of minutes).
int LocalUtcOffsetMinutes(long long now);

/// Writes "quipwall: SUBJECT: WHAT" and, when `errnum` is not 0, what it
/// means, as one line on stderr.
void NetFault(const char* subject, const char* what, int errnum);
