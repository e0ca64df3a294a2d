#include "sysop/wall_view.h"

#include <unistd.h>

#include <cerrno>

#include "files/file_store.h"
#include "files/settings_table.h"
#include "files/wall_log.h"
#include "wall/settings_file.h"

namespace {

// Big enough for every line the log writes, many times over.
constexpr std::size_t kLogChunk = 8192;

void TakeWall(WallView& view) {
  const SettingsTable& table = SharedSettingsTable();
  static WallState state;
  ReadWall([&table](const char* key, char* buffer,
              int limit) { table.Get(key, buffer, limit); },
           state);
  view.list = state.list;
}

// Matches the rows of `view` with the log open on `log` (-1 for none),
// which it closes; false when there is a log and it left a row that is not
// empty unmatched.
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
    close(log);
  }
  for (int n = 1; n <= kWallSize; ++n) view.rows[n - 1] = matcher.Row(n);
  return log < 0 || matcher.complete();
}

}  // namespace

int ReadWallView(const char* settingsPath, WallView& view) {
  errno = 0;
  const int fd = OpenRegularFile(settingsPath);
  if (fd < 0) return errno != 0 ? errno : EINVAL;  // no regular file
  const bool read = ReadSettings(fd, SharedSettingsTable(), [] {});
  const int readError = errno;
  close(fd);
  if (!read) return readError;
  TakeWall(view);

  if (MatchRows(OpenLogOf(settingsPath), view)) return 0;

  // A save may be between its file and its log line: under the lock both
  // stand as the save left them. A wall the sysop may not write, or whose
  // lock does not come, is shown as read.
  LockedFile file;
  if (!file.Acquire(settingsPath, kSaveLockTimeoutMilliseconds) ||
      !file.Read(SharedSettingsTable())) {
    return 0;
  }
  TakeWall(view);
  MatchRows(OpenLog(file.FolderFd()), view);
  return 0;
}
