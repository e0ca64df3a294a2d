#include "sysop/wall_view.h"

#include <unistd.h>

#include "files/wall_log.h"

namespace {

// Big enough for every line the log writes, many times over.
constexpr std::size_t kLogChunk = 8192;

WallState state;

}  // namespace

void MatchRows(int log, WallView& view) {
  RowMatcher matcher(view.list);
  if (log >= 0) {
    static char chunk[kLogChunk];
    LogReader reader(chunk, sizeof chunk);
    LogLine line;
    if (reader.Start(log)) {
      while (reader.Previous(line) && matcher.Feed(line)) {
      }
    }
  }
  for (int n = 1; n <= kWallSize; ++n) view.rows[n - 1] = matcher.Row(n);
}

int ReadWallView(FolderWallStore& store, WallView& view) {
  const int error = store.Read(state);
  if (error != 0) return error;
  view.list = state.list;
  // The wall and the log as they stand: a look never waits for the callers'
  // saves. A save between its file and its log line leaves the rows above
  // its line unknown for that moment.
  const int log = store.OpenLogToRead();
  MatchRows(log, view);
  if (log >= 0) close(log);
  return 0;
}
