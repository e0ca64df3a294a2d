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

}  // namespace

int FolderWallStore::ReadLocked(LockedFile& file, WallState& state) {
  table_.Clear();
  const int error = file.Read([this](const char* bytes, std::size_t length) {
    table_.Feed(bytes, length);
  });
  table_.Finish();
  if (error == 0) TakeWall(table_, state);
  return error;
}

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
    result.error =
        file.Acquire(path, change.TriesTheLockOnce() ? 0 : lockTimeout_);
    if (result.error == 0) result.error = ReadLocked(file, current_);
    if (result.error != 0) return result;

    const auto now = static_cast<long long>(time(nullptr));
    if (!change.Admitted(file.FolderFd(), current_.list, now)) {
      result.error = kChangeDeclined;
      return result;
    }
    batch_.length = 0;
    change.Apply(current_.list, now, batch_);
    file.SyncAtRelease(change.FolderToSync());
    if (!change.OnlyLogs()) {
      const std::size_t length = FormatSettingsFile(current_, content_);
      result.error = file.Replace(content_, length);
      if (result.error != 0) {
        if (file.Stale()) continue;
        return result;
      }
    }

    if (batch_.length > 0) {
      // A new log gets the owner and group the settings file has.
      struct stat saved {};
      if (stat(path, &saved) != 0) {
        saved.st_uid = geteuid();
        saved.st_gid = getegid();
      }
      result.logError =
          AppendToLog(file.FolderFd(), batch_.bytes, batch_.length, saved);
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
  const int error = ReadSettings(fd, table_, [] {});
  close(fd);
  if (error == 0) TakeWall(table_, state);
  return error;
}

int FolderWallStore::OpenLogToRead() const {
  char path[PATH_MAX];
  if (JoinPath(path, folder_, kSettingsFileName) != 0) return -1;
  return OpenLogOf(path);
}
