#include "sysop/flood_limit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files/locked_file.h"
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

// Adds the "seen" line for `added` at `now` to the log, under the saves'
// lock so that the log keeps the order of its lines. One try at the lock:
// this runs before the caller's question, which must not wait on another
// node's save; a run that finds the lock held leaves the line to the next.
void RecordSeen(const char* settingsPath, const LogLine& added, long long now) {
  LockedFile file;
  if (file.Acquire(settingsPath, 0) != 0) return;
  LogLine seen = added;
  seen.kind = LogLine::kSeen;
  seen.time = now;
  char bytes[kLogLineCapacity];
  const std::size_t length = FormatLogLine(seen, bytes);
  struct stat like {};
  if (stat(settingsPath, &like) != 0) {
    like.st_uid = geteuid();
    like.st_gid = getegid();
  }
  AppendToLog(file.FolderFd(), bytes, length, like);
}

}  // namespace

int MinutesUntilNextLine(const char* settingsPath, const char* user,
                         int limitMinutes, long long now) {
  if (limitMinutes <= 0 || user == nullptr || user[0] == '\0') return 0;
  const int log = OpenLogOf(settingsPath);
  if (log < 0) return 0;
  const Reading reading = ReadByLog(log, user, limitMinutes, now);
  close(log);
  if (reading.unmet) RecordSeen(settingsPath, reading.added, now);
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
