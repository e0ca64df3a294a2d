/*
 * Keeps a wall in members, with failures switched on through `error` and `logError`. Change
 * applies the change to a copy of the list, stores that and parses the log batch back into `log`.
 * Read hands out the list and pause setting.
 */
#include "wall/memory_wall_store.h"

#include <unistd.h>

#include <cstring>

SaveResult MemoryWallStore::Change(WallChange& change) {
  if (error != 0) return {error, 0};
  if (!change.Admitted(-1, list, now)) return {kChangeDeclined, 0};
  WallList changed = list;
  LogBatch batch;
  change.Apply(changed, now, batch);
  list = changed;
  ++changes;
  // A refused log leaves the new wall stored and counted; only the lines are lost.
  if (logError != 0) return {0, logError};
  // Read back line by line, as the log's readers would meet them.
  const char* start = batch.bytes;
  const char* end = batch.bytes + batch.length;
  while (start < end) {
    const char* lineEnd =
        static_cast<const char*>(std::memchr(start, '\n', end - start));
    if (lineEnd == nullptr) lineEnd = end;
    LogLine line;
    if (ParseLogLine(start, static_cast<std::size_t>(lineEnd - start), line)) {
      log.push_back(line);
    }
    start = lineEnd + 1;
  }
  return {};
}

int MemoryWallStore::Read(WallState& state) {
  if (error != 0) return error;
  state.list = list;
  // Cut so that the terminator still fits.
  const std::size_t length =
      pauseSetting.size() < sizeof state.pauseSetting - 1
          ? pauseSetting.size()
          : sizeof state.pauseSetting - 1;
  std::memcpy(state.pauseSetting, pauseSetting.data(), length);
  state.pauseSetting[length] = '\0';
  state.pauseCount = PauseTable(state.pauseSetting);
  return 0;
}
