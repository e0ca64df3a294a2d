/*
 * Turns records into queued posts and wall rows, then deletes the files they came from. The caller
 * must store the state between TakeRecordsIn and RemoveTakenRecords: removed earlier, a record
 * could be lost with its post. If the run ends between the two, the next one finds the tag in the
 * stored queue and only marks the file for removal.
 */
#include "net/record_intake.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "files/file_io.h"
#include "net/seen_id.h"

namespace {

bool Queued(const NetState& state, const RecordTag& tag) {
  for (int i = 0; i < state.postCount; ++i) {
    if (state.posts[i].record == tag) return true;
  }
  return false;
}

// Ranks `line` as the state's newest row, the oldest dropping out of a full
// wall's worth.
void RankNewest(NetState& state, const RankedLine& line) {
  if (state.rowCount == kWallSize) {
    // Rows run oldest first, and the two ranges overlap, hence memmove.
    std::memmove(state.rows, state.rows + 1,
                 sizeof state.rows[0] * static_cast<std::size_t>(kWallSize - 1));
    --state.rowCount;
  }
  state.rows[state.rowCount++] = line;
}

}  // namespace

int TakeRecordsIn(const PostRecords& records, const FtnAddress& address,
                  long long now, NetState& state,
                  bool (&taken)[kPostRecordLimit]) {
  int queued = 0;
  for (int i = 0; i < records.count(); ++i) {
    const PostRecord& record = records[i];
    // A record already queued is marked even when the queue is full, so its file can still go.
    taken[i] = Queued(state, record.tag);
    // Past a full queue, the records wait as files.
    if (taken[i] || state.postCount == kPendingLimit) continue;
    PendingPost& post = state.posts[state.postCount];
    post = PendingPost{};
    post.serial = NextSerial(state, now);
    post.record = record.tag;
    post.entry = record.entry;
    // A clock far out on the saving machine: the line counts as taken now.
    const long long saved = record.tag.time;
    const bool far = saved < kEarliestTime || saved > now + kAheadSeconds;
    post.utcOffsetMinutes = LocalUtcOffsetMinutes(far ? now : saved);
    RankedLine line;
    line.time = far ? now : saved;
    FormatMsgId(address, post.serial, line.msgId);
    line.seenId = SeenIdOfMsgId(line.msgId);
    line.entry = record.entry;
    // Each row that the line does not outrank pushes its time one second past that row's: saved at
    // 103 but behind a row at 105, it is posted at 106.
    for (int r = 0; r < state.rowCount; ++r) {
      if (!IsNewer(line, state.rows[r])) line.time = state.rows[r].time + 1;
    }
    post.time = line.time;
    state.serial = post.serial;
    ++state.postCount;
    RankNewest(state, line);
    taken[i] = true;
    ++queued;
  }
  return queued;
}

int RemoveTakenRecords(int folder, const PostRecords& records,
                       const bool (&taken)[kPostRecordLimit]) {
  int error = 0;
  bool removed = false;
  for (int i = 0; i < records.count(); ++i) {
    if (!taken[i]) continue;
    const int fault = RemovePostRecord(folder, records[i]);
    // One fault does not stop the rest; the first is the one returned.
    if (error == 0) error = fault;
    removed = removed || fault == 0;
  }
  // The sync runs even after a fault, to settle the files that did go.
  if (removed && fsync(folder) != 0 && error == 0) error = LastError();
  return error;
}

int LocalUtcOffsetMinutes(long long time) {
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // An offset of 19,800 seconds gives 330 minutes; one with odd seconds counts as 0.
  if (local.tm_gmtoff % 60 != 0) return 0;
  const long minutes = local.tm_gmtoff / 60;
  return minutes > -24 * 60 && minutes < 24 * 60 ? static_cast<int>(minutes)
                                                  : 0;
}
