/*
 * Saves a caller's line to the wall and, where the network's settings read without fault, runs
 * that save as a RankedAdd change, the step that ranks and queues the line. NetLineSaver::Save
 * reads the settings first and falls back to the plain wall save when they are absent or wrong.
 * Pending posts are sent only after ChangeWall has returned with the wall saved.
 */
#include "net/net_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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
  // Copies nothing: the folder, settings, entry and author must outlive the change, as Save's do.
  RankedAdd(const char* folder, const NetSettings& settings,
            const WallEntry& entry, const LineAuthor& author)
      : folder_(folder), settings_(settings), entry_(entry), author_(author) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    log.Add(AddedLogLine(now, entry_, author_));
    static NetState state;
    LockedFile file;
    if (!LockNetState(folder_, file, state)) {
      stateError_ = errno;
      RollWall(list, entry_);
      return;
    }
    // A change that starts over (the file replaced from outside) keeps the
    // serial and time it was given first: one line, one message.
    if (serial_ == 0) {
      serial_ = NextSerial(state, now);
      time_ = now;
    }
    RankedLine rows[kWallSize];
    // The order matters: Enter compares the ranks RankRows fills in, and StoreRows then writes the
    // outcome to both the list and the state.
    RankRows(list, state, rows);
    RankedLine line;
    line.time = time_;
    FormatMsgId(settings_.address, serial_, line.msgId);
    line.entry = entry_;
    Enter(rows, line);
    StoreRows(rows, list, state);
    // A serial kept from an earlier run may lie below the state's by now, so the state's is only
    // ever raised.
    if (state.serial < serial_) state.serial = serial_;
    // The state may already hold this post from an earlier run of Apply, and a second entry would
    // post the line twice.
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
      // The offset is taken at the line's own time, not at now, so that the two still belong
      // together when a rerun keeps the earlier time.
      post.utcOffsetMinutes = LocalUtcOffsetMinutes(time_);
      post.entry = entry_;
    }
    if (!StoreNetState(file, state)) {
      stateError_ = errno;
    } else if (stateError_ == 0) {
      queued_ = true;
    }
  }

  unsigned long serial() const { return serial_; }
  bool queued() const { return queued_; }
  int stateError() const { return stateError_; }

 private:
  const char* folder_;
  const NetSettings& settings_;
  const WallEntry& entry_;
  const LineAuthor& author_;
  unsigned long serial_ = 0;
  long long time_ = 0;
  bool queued_ = false;
  int stateError_ = 0;
};

// Keeps the first fault of a wrong settings file.
void KeepFirst(void* context, const char* line) {
  auto* first = static_cast<char*>(context);
  // An empty buffer means no fault so far, so Save clears it before each read. The 400 is the size
  // of Save's buffer, and the two must change together.
  if (first[0] == '\0') std::snprintf(first, 400, "%s", line);
}

}  // namespace

int TakeBackPost(const char* folder, unsigned long serial) {
  static NetState state;
  LockedFile file;
  if (!LockNetState(folder, file, state)) return errno;
  int kept = 0;
  for (int i = 0; i < state.postCount; ++i) {
    // Closes the gaps in place: with serials 5, 6 and 7 and 6 to go, 7 moves into slot 1 and kept
    // ends at 2.
    if (state.posts[i].serial != serial) state.posts[kept++] = state.posts[i];
  }
  if (kept == state.postCount) return 0;
  state.postCount = kept;
  return StoreNetState(file, state) ? 0 : errno;
}

SaveReport NetLineSaver::Save(const char* folder, const WallEntry& entry,
                              const LineAuthor& author) {
  static NetSettings settings;
  static char first[400];
  first[0] = '\0';
  switch (ReadNetSettings(folder, settings, KeepFirst, first)) {
    case NetFile::kAbsent:
      return SaveWall(folder, entry, author);
    case NetFile::kWrong: {
      const SaveReport report = SaveWall(folder, entry, author);
      char line[512];
      std::snprintf(line, sizeof line, "%s (the line is not posted)", first);
      // The report's line begins with the file's name, a colon and a space. NetFault gets the name
      // separately, so those 14 characters are skipped.
      NetFault(kNetSettingsFileName, line + std::strlen(kNetSettingsFileName) + 2,
               0);
      return report;
    }
    case NetFile::kReady:
      break;
  }
  RankedAdd change(folder, settings, entry, author);
  const SaveReport report = ChangeWall(folder, change);
  if (change.stateError() != 0) {
    NetFault(kNetStateFileName, "the line is not posted", change.stateError());
  }
  if (!report.saved) {
    if (change.queued()) TakeBackPost(folder, change.serial());
    return report;
  }
  const int error =
      SendPendingPosts(folder, settings, static_cast<long long>(time(nullptr)));
  if (error != 0) {
    NetFault(settings.send, "the line waits to be posted", error);
  }
  return report;
}
