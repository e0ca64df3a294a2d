#include "wall/wall_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "files/locked_file.h"
#include "files/wall_log.h"
#include "wall/settings_table.h"

namespace {

// How many times a save may find its file replaced from outside and start
// over before it gives up.
constexpr int kSaveStarts = 8;

// The store's own table, apart from the run's: a save reads the file afresh.
SettingsTable table;
WallState current;
LogBatch batch;
char content[kSettingsFileCapacity];

// Reads what `file` holds into `state`.
int ReadLockedWall(LockedFile& file, WallState& state) {
  table.Clear();
  const int error = file.Read([](const char* bytes, std::size_t length) {
    table.Feed(bytes, length);
  });
  table.Finish();
  if (error == 0) TakeWall(table, state);
  return error;
}

}  // namespace

SaveResult FolderWallStore::Change(WallChange& change) {
  SaveResult result;
  char path[PATH_MAX];
  result.error = JoinPath(path, folder_, kSettingsFileName);
  if (result.error != 0) return result;
  // A file replaced from outside the door during the save (an editor, a
  // backup moved back, a reset) is the wall from then on: the change starts
  // over on it, as often as that keeps happening within reason.
  for (int start = 0; start < kSaveStarts; ++start) {
    LockedFile file;
    result.error = file.Acquire(path, lockTimeout_);
    if (result.error == 0) result.error = ReadLockedWall(file, current);
    if (result.error != 0) return result;

    const auto now = static_cast<long long>(time(nullptr));
    if (!change.Admitted(file.FolderFd(), current.list, now)) {
      result.error = kChangeDeclined;
      return result;
    }
    batch.length = 0;
    change.Apply(current.list, now, batch);
    file.SyncAtRelease(change.FolderToSync());
    const std::size_t length = FormatSettingsFile(current, content);
    result.error = file.Replace(content, length);
    if (result.error != 0) {
      if (file.Stale()) continue;
      return result;
    }
    change.Stored(file.FolderFd());

    if (batch.length > 0) {
      // A new log gets the owner and group the settings file has.
      struct stat saved {};
      if (stat(path, &saved) != 0) {
        saved.st_uid = geteuid();
        saved.st_gid = getegid();
      }
      result.logError =
          AppendToLog(file.FolderFd(), batch.bytes, batch.length, saved);
    }
    file.Release();
    return result;
  }
  return result;
}

int FolderWallStore::Read(WallState& state) {
  errno = 0;
  const int fd = OpenBoardFile(folder_, kSettingsName, ".INI");
  if (fd < 0) return LastError();
  const int error = ReadSettings(fd, table, [] {});
  close(fd);
  if (error == 0) TakeWall(table, state);
  return error;
}

int FolderWallStore::OpenLogToRead() const {
  char path[PATH_MAX];
  if (JoinPath(path, folder_, kSettingsFileName) != 0) return -1;
  return OpenLogOf(path);
}
