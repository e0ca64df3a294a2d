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

int MinutesUntilNextLine(const char* settingsPath, const char* user,
                         int limitMinutes, long long now) {
  if (limitMinutes <= 0 || user == nullptr || user[0] == '\0') return 0;
  const int log = OpenLogOf(settingsPath);
  if (log < 0) return 0;
  char chunk[4096];
  LogReader reader(chunk, sizeof chunk);
  long long wait = 0;
  LogLine line;
  if (reader.Start(log)) {
    // The newest of the user's lines counts; lines older than the limit
    // end the search.
    while (reader.Previous(line) &&
           SecondsToWait(line.time, now, limitMinutes) > 0) {
      if (line.kind == LogLine::kAdd && std::strcmp(line.user, user) == 0) {
        wait = SecondsToWait(line.time, now, limitMinutes);
        break;
      }
    }
  }
  close(log);
  return MinutesToTell(wait);
}
