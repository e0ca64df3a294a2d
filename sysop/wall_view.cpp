#include "sysop/wall_view.h"

#include <unistd.h>

#include "files/wall_log.h"

namespace {

// Big enough for every line the log writes, many times over.
constexpr std::size_t kLogChunk = 8192;

WallState state;

// Matches the rows of `view` with the log open on `log` (-1 for none);
// false when there is a log and it left a row that is not empty unmatched.
bool MatchRows(int log, WallView& view) {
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
  return log < 0 || matcher.complete();
}

}  // namespace

int ReadWallView(FolderWallStore& store, WallView& view) {
  const int error = store.Read(state);
  if (error != 0) return error;
  view.list = state.list;

  const int log = store.OpenLogToRead();
  const bool matched = MatchRows(log, view);
  if (log >= 0) close(log);
  if (matched) return 0;

  // A save may be between its file and its log line: under the lock both
  // stand as the save left them. A wall the sysop may not write, or whose
  // lock does not come, is shown as read.
  store.ReadWithLog(state, [&view](int locked) {
    view.list = state.list;
    MatchRows(locked, view);
  });
  return 0;
}
