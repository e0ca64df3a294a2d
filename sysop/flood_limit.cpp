#include "sysop/flood_limit.h"

#include <unistd.h>

#include <cstring>

#include "files/wall_log.h"

long long SecondsToWait(long long lastAdded, long long now, int limitMinutes) {
  if (limitMinutes <= 0) return 0;
  if (lastAdded > now) lastAdded = now;
  const long long wait = lastAdded + limitMinutes * 60LL - now;
  return wait > 0 ? wait : 0;
}

int MinutesToTell(long long seconds) {
  if (seconds <= 0) return 0;
  return static_cast<int>((seconds + 59) / 60);
}

namespace {

// What the log says of a user's newest line.
struct Reading {
  long long wait = 0;  // seconds
  bool unmet = false;  // stamped ahead of the clock, and no "seen" line for it
  LogLine added;       // that line, when unmet
};

// Reads `user`'s newest line from the log open on `log`.
Reading ReadByLog(int log, const char* user, int limitMinutes, long long now) {
  char chunk[4096];
  LogReader reader(chunk, sizeof chunk);
  Reading reading;
  long long seen = -1;  // the first "seen" line after it, in the log's order
  LogLine& line = reading.added;
  if (!reader.Start(log)) return reading;
  // The newest of the user's lines counts; lines older than the limit end
  // the search, as the log's order is the saves'.
  while (reader.Previous(line) &&
         SecondsToWait(line.time, now, limitMinutes) > 0) {
    // A removal, a file the import set aside: no line a user added.
    if (line.kind == LogLine::kRemove || line.kind == LogLine::kBad ||
        std::strcmp(line.user, user) != 0) {
      continue;
    }
    if (line.kind == LogLine::kSeen) {
      seen = line.time;
      continue;
    }
    if (line.time <= now) {
      reading.wait = SecondsToWait(line.time, now, limitMinutes);
    } else {
      reading.unmet = seen < 0;
      reading.wait = SecondsToWait(seen < 0 ? now : seen, now, limitMinutes);
    }
    break;
  }
  return reading;
}

// The "seen" line for `added` at `now`: a log line, and the wall left as it
// stands.
class SeenLine final : public WallChange {
 public:
  SeenLine(const LogLine& added, long long now) : added_(added), now_(now) {}
  void Apply(WallList&, long long, LogBatch& log) override {
    LogLine seen = added_;
    seen.kind = LogLine::kSeen;
    seen.time = now_;
    log.Add(seen);
  }
  bool OnlyLogs() const override { return true; }
  bool TriesTheLockOnce() const override { return true; }

 private:
  const LogLine& added_;
  long long now_;
};

}  // namespace

int MinutesUntilNextLine(FolderWallStore& store, const char* user,
                         int limitMinutes, long long now) {
  if (limitMinutes <= 0 || user == nullptr || user[0] == '\0') return 0;
  const int log = store.OpenLogToRead();
  if (log < 0) return 0;
  const Reading reading = ReadByLog(log, user, limitMinutes, now);
  close(log);
  if (reading.unmet) {
    SeenLine seen(reading.added, now);
    store.Change(seen);
  }
  return MinutesToTell(reading.wait);
}

bool FloodLimit::HoldsBack(int folderFd, const char* user, long long now) const {
  if (minutes_ <= 0 || folderFd < 0) return false;
  const int log = OpenLog(folderFd);
  if (log < 0) return false;
  const Reading reading = ReadByLog(log, user, minutes_, now);
  close(log);
  return reading.wait > 0;
}
