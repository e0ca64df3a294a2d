#include "net/net_store.h"

#include <limits.h>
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
#include "net/post_files.h"
#include "net/posting.h"

namespace {

// The caller's line, ranked and queued for posting under the state's lock,
// inside the wall's. The post is an empty file whose name carries it,
// covered by the wall's own folder sync; the state is replaced here only
// when it must take in post files left by others, or the name is too long.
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
    LeaveFolder();  // a change that starts over locks the state again
    stateError_ = LockNetState(folder_, file_, state_);
    if (stateError_ == 0) stateError_ = ReadPostFiles(file_.FolderFd(), files_);
    if (stateError_ != 0) {
      file_.Release();
      list = rolled;
      return;
    }
    const int folded = FoldPostFiles(files_, list, true, settings_.address,
                                     serial_, state_, done_);
    // A change that starts over (the file replaced from outside) keeps the
    // serial and time it was given first: one line, one message.
    if (serial_ == 0) {
      if (state_.serial < files_.greatest) state_.serial = files_.greatest;
      serial_ = NextSerial(state_, now);
      time_ = now;
    }
    RankedLine rows[kWallSize];
    RankRows(list, state_, rows);
    RankedLine line;
    line.time = time_;
    FormatMsgId(settings_.address, serial_, line.msgId);
    line.entry = entry_;
    Enter(rows, line);
    StoreRows(rows, list, state_);
    post_.serial = serial_;
    post_.time = time_;
    post_.utcOffsetMinutes = LocalUtcOffsetMinutes(time_);
    post_.entry = entry_;
    char name[NAME_MAX + 1];
    if (folded == 0 && FormatPostFileName(post_, name)) {
      stateError_ = MakePostFile(file_.FolderFd(), post_);
      if (stateError_ == 0) {
        made_ = queued_ = true;
        folderSync_ = dup(file_.FolderFd());
      }
      return;
    }
    QueueInState();
  }

  int FolderToSync() const override { return folderSync_; }

  // As the plain line's: the author's flood limit, asked under the lock.
  bool Admitted(int folderFd, const WallList& stored, long long now) override {
    AddEntry plain(entry_, author_);
    return plain.Admitted(folderFd, stored, now);
  }

  // Once the wall's save is over: a failed one takes its post back, a good
  // one clears the post files the state now covers (the folder synced).
  void Finish(bool saved) {
    if (!saved && made_) RemovePostFile(file_.FolderFd(), post_);
    if (saved && file_.FolderFd() >= 0) {
      RemovePostFiles(file_.FolderFd(), files_, done_);
    }
    file_.Release();
    if (!saved && inState_) TakeBackPost(folder_, serial_);
  }

  int stateError() const { return stateError_; }

 private:
  // The post queued in the state, replaced here; its folder is synced with
  // the wall's.
  void QueueInState() {
    if (state_.serial < serial_) state_.serial = serial_;
    bool queued = false;
    for (int i = 0; i < state_.postCount; ++i) {
      queued = queued || state_.posts[i].serial == serial_;
    }
    if (!queued && state_.postCount == kPendingLimit) {
      stateError_ = ENOSPC;
    } else if (!queued) {
      state_.posts[state_.postCount++] = post_;
    }
    const int stored = StoreNetState(file_, state_);
    if (stored != 0) {
      stateError_ = stored;
    } else if (stateError_ == 0) {
      queued_ = inState_ = true;
    }
    if (stored == 0) folderSync_ = file_.LeaveFolderSync();
  }

  void LeaveFolder() {
    if (folderSync_ >= 0) close(folderSync_);
    folderSync_ = -1;
    file_.Release();
  }

  const char* folder_;
  const NetSettings& settings_;
  const WallEntry& entry_;
  const LineAuthor& author_;
  LockedFile file_;  // the state's, held until the wall is saved
  static inline NetState state_;
  static inline PostFiles files_;
  bool done_[kPostFileLimit] = {};
  PendingPost post_;
  unsigned long serial_ = 0;
  long long time_ = 0;
  bool made_ = false;    // the post is a file of its own
  bool queued_ = false;  // the post waits, as a file or in the state
  bool inState_ = false;  // the post waits in the state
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
  change.Finish(result.error == 0);
  if (change.stateError() != 0) {
    PrintFault(kNetStateFileName, "the line is not posted",
               change.stateError());
  }
  if (result.error != 0) return result;
  posting_ = true;
  return result;
}

void NetWallStore::PostWaiting(int lockMilliseconds) {
  if (!posting_) return;
  posting_ = false;
  // The wall as it stands, for the posts still waiting as files: one
  // shown there was saved.
  static WallState wall;
  if (inner_.Read(wall) != 0) wall = WallState{};
  const int error =
      SendPendingPosts(folder_, settings, wall.list,
                       static_cast<long long>(time(nullptr)), lockMilliseconds);
  if (error != 0) {
    PrintFault(settings.send, "the line waits to be posted", error);
  }
}
