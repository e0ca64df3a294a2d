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

// What one change works in, made afresh on its stack: the store's own
// reading of the file (apart from the run's), the wall as it stands then,
// the change's log lines and the file written. Nothing is kept between
// changes, so a store at namespace scope stays a few bytes, out of the way
// of what a run touches before its question.
struct ChangeRoom {
  SettingsTable table;
  WallState current{};
  LogBatch batch;
  char content[kSettingsFileCapacity];
};

// Reads what `file` holds into `state` through `table`.
int ReadLocked(LockedFile& file, SettingsTable& table, WallState& state) {
  table.Clear();
  const int error = file.Read([&table](const char* bytes, std::size_t length) {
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
  ChangeRoom room;
  for (int start = 0; start < kSaveStarts; ++start) {
    LockedFile file;
    result.error =
        file.Acquire(path, change.TriesTheLockOnce() ? 0 : lockTimeout_);
    if (result.error == 0) {
      result.error = ReadLocked(file, room.table, room.current);
    }
    if (result.error != 0) return result;

    const auto now = static_cast<long long>(time(nullptr));
    if (!change.Admitted(file.FolderFd(), room.current.list, now)) {
      result.error = kChangeDeclined;
      return result;
    }
    room.batch.length = 0;
    change.Apply(room.current.list, now, room.batch);
    if (!change.OnlyLogs()) {
      const std::size_t length = FormatSettingsFile(room.current, room.content);
      result.error = file.Replace(room.content, length);
      if (result.error != 0) {
        if (file.Stale()) continue;
        return result;
      }
    }
    change.Stored(file.FolderFd());

    if (room.batch.length > 0) {
      // A new log gets the owner and group the settings file has.
      struct stat saved {};
      if (stat(path, &saved) != 0) {
        saved.st_uid = geteuid();
        saved.st_gid = getegid();
      }
      result.logError =
          AppendToLog(file.FolderFd(), room.batch.bytes, room.batch.length,
                      saved);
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
  SettingsTable table;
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
