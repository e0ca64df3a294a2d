#pragma once

#include "net/ftn_address.h"
#include "net/post_record.h"
#include "net/state_file.h"

/// Takes the records of the callers' lines into `state`, oldest first: each
/// not queued yet (by its tag) gets the next MSGID serial of `address`, the
/// board's UTC offset at its save time, and the time it is posted with: its
/// save time (held at `now` when later than that by more than
/// kAheadSeconds), or just after the newest of the state's rows where that
/// is later, so that it ranks as the newest line; it is queued as a post
/// and ranked as the newest row. Each record whose post the state now
/// holds is marked in `taken`: its file goes once the state is stored.
/// Stops when the queue is full. Returns how many were newly queued.
int TakeRecordsIn(const PostRecords& records, const FtnAddress& address,
                  long long now, NetState& state,
                  bool (&taken)[kPostRecordLimit]);

/// Removes the files of the records marked in `taken` from `folder`, then
/// syncs it, so that no post leaves the state before its record is gone.
/// Returns 0, or the errno of the first fault.
int RemoveTakenRecords(int folder, const PostRecords& records,
                       const bool (&taken)[kPostRecordLimit]);

/// The offset of the local time from UTC at `time`, in whole minutes within
/// a day (0 where it is no whole number of minutes).
int LocalUtcOffsetMinutes(long long time);
