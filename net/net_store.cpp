#include "net/net_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/print_fault.h"
#include "net/echo_message.h"
#include "net/net_files.h"
#include "net/net_settings.h"
#include "net/net_state.h"
#include "net/posting.h"

namespace {

// The caller's line, ranked and queued for posting under the state's lock,
// inside the wall's.
class RankedAdd final : public WallChange {
 public:
  RankedAdd(const char* folder, const NetSettings& settings,
            const WallEntry& entry, const LineAuthor& author)
      : folder_(folder), settings_(settings), entry_(entry), author_(author) {}
  RankedAdd(const RankedAdd&) = delete;
  RankedAdd& operator=(const RankedAdd&) = delete;
  ~RankedAdd() { LeaveFolder(); }

  void Apply(WallList& list, long long now, LogBatch& log) override {
    // The log's line, and the wall as without the network should its state
    // be out of reach.
    WallList rolled = list;
    AddEntry plain(entry_, author_);
    plain.Apply(rolled, now, log);
    LeaveFolder();  // a change that starts over replaces the state again
    static NetState state;
    LockedFile file;
    stateError_ = LockNetState(folder_, file, state);
    if (stateError_ != 0) {
      list = rolled;
      return;
    }
    // A change that starts over (the file replaced from outside) keeps the
    // serial and time it was given first: one line, one message.
    if (serial_ == 0) {
      serial_ = NextSerial(state, now);
      time_ = now;
    }
    RankedLine rows[kWallSize];
    RankRows(list, state, rows);
    RankedLine line;
    line.time = time_;
    FormatMsgId(settings_.address, serial_, line.msgId);
    line.entry = entry_;
    Enter(rows, line);
    StoreRows(rows, list, state);
    if (state.serial < serial_) state.serial = serial_;
    bool queued = false;
    for (int i = 0; i < state.postCount; ++i) {
      queued = queued || state.posts[i].serial == serial_;
    }
    if (!queued && state.postCount == kPendingLimit) {
      stateError_ = ENOSPC;
    } else if (!queued) {
      PendingPost& post = state.posts[state.postCount++];
      post.serial = serial_;
      post.time = time_;
      post.utcOffsetMinutes = LocalUtcOffsetMinutes(time_);
      post.entry = entry_;
    }
    const int stored = StoreNetState(file, state);
    if (stored != 0) {
      stateError_ = stored;
    } else if (stateError_ == 0) {
      queued_ = true;
    }
    // Synced with the wall's folder once the wall is stored: a crash before
    // then leaves either file as a crash would anyway.
    if (stored == 0) folderSync_ = file.LeaveFolderSync();
  }

  int FolderToSync() const override { return folderSync_; }

  // As the plain line's: the author's flood limit, asked under the lock.
  bool Admitted(int folderFd, const WallList& stored, long long now) override {
    AddEntry plain(entry_, author_);
    return plain.Admitted(folderFd, stored, now);
  }

  unsigned long serial() const { return serial_; }
  bool queued() const { return queued_; }
  int stateError() const { return stateError_; }

 private:
  const char* folder_;
  const NetSettings& settings_;
  const WallEntry& entry_;
  const LineAuthor& author_;
  void LeaveFolder() {
    if (folderSync_ >= 0) close(folderSync_);
    folderSync_ = -1;
  }

  unsigned long serial_ = 0;
  long long time_ = 0;
  bool queued_ = false;
  int stateError_ = 0;
  int folderSync_ = -1;  // the state's folder, for the wall's store to sync
};

// The settings file as the last add read it, for its post.
constinit NetSettings settings;

// Keeps the first fault of a wrong settings file.
void KeepFirst(void* context, const char* line) {
  auto* first = static_cast<char*>(context);
  if (first[0] == '\0') std::snprintf(first, 400, "%s", line);
}

}  // namespace

int TakeBackPost(const char* folder, unsigned long serial) {
  static NetState state;
  LockedFile file;
  if (const int error = LockNetState(folder, file, state)) return error;
  int kept = 0;
  for (int i = 0; i < state.postCount; ++i) {
    if (state.posts[i].serial != serial) state.posts[kept++] = state.posts[i];
  }
  if (kept == state.postCount) return 0;
  state.postCount = kept;
  return StoreNetState(file, state);
}

SaveResult NetWallStore::Add(const WallEntry& entry, const LineAuthor& author) {
  static char first[400];
  first[0] = '\0';
  switch (ReadNetSettings(folder_, settings, KeepFirst, first)) {
    case NetFile::kAbsent:
      return WallStore::Add(entry, author);
    case NetFile::kWrong: {
      const SaveResult result = WallStore::Add(entry, author);
      // The fault as the check names it, "QUIPWALL.FTN: Key: what".
      const std::size_t skip = std::strlen(kNetSettingsFileName) + 2;
      char line[512];
      std::snprintf(line, sizeof line, "%s (the line is not posted)",
                    std::strlen(first) > skip ? first + skip : first);
      PrintFault(kNetSettingsFileName, line, 0);
      return result;
    }
    case NetFile::kReady:
      break;
  }
  RankedAdd change(folder_, settings, entry, author);
  const SaveResult result = inner_.Change(change);
  if (change.stateError() != 0) {
    PrintFault(kNetStateFileName, "the line is not posted",
               change.stateError());
  }
  if (result.error != 0) {
    if (change.queued()) TakeBackPost(folder_, change.serial());
    return result;
  }
  posting_ = true;
  return result;
}

void NetWallStore::PostWaiting(int lockMilliseconds) {
  if (!posting_) return;
  posting_ = false;
  const int error =
      SendPendingPosts(folder_, settings, static_cast<long long>(time(nullptr)),
                       lockMilliseconds);
  if (error != 0) {
    PrintFault(settings.send, "the line waits to be posted", error);
  }
}
