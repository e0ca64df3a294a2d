#pragma once

#include <cstddef>

#include "files/log_line.h"
#include "wall/wall_list.h"

/// The settings file, in the board's folder.
inline constexpr const char* kSettingsFileName = "QUIPWALL.INI";

/// Room for the longest settings file the save can write.
constexpr std::size_t kSettingsFileCapacity = 4096;

/// Writes the 33 lines of the settings file into `out`: the entries of
/// `list` under the keys 1 to 12, and `pauseSetting`. Values go in
/// verbatim. Returns the length.
std::size_t FormatSettingsFile(const WallList& list, const char* pauseSetting,
                               char (&out)[kSettingsFileCapacity]);

/// Rolls `list` for a new line: entries 2 to 12 move up one place, the
/// oldest goes, and `newEntry` becomes entry 12.
void RollWall(WallList& list, const WallEntry& newEntry);

/// The log line of `kind` at `now` for `entry`: its handle and text, cleaned
/// as typed text is and cut to the log's limits; no node or user yet.
LogLine EntryLogLine(LogLine::Kind kind, long long now, const WallEntry& entry);

/// How long a save waits for the lock with no other node's save completing.
constexpr int kSaveLockTimeoutMilliseconds = 5000;

/// Who adds a line, as the log records it.
struct LineAuthor {
  long long node = -1;         ///< the board's node; -1: none named
  const char* user = nullptr;  ///< the board user; null or empty: none named
};

/// The log's "add" line of `entry`, added by `author` at `now`.
LogLine AddedLogLine(long long now, const WallEntry& entry,
                     const LineAuthor& author);

/// What a change to the stored wall did.
struct SaveReport {
  bool saved = false;  ///< the settings file holds the new wall
  int error = 0;       ///< when not saved: the errno of the fault, if told
  /// The errno of a log that could not take the change's lines, or 0; the
  /// change stands all the same.
  int logError = 0;
};

/// One change to the stored wall, made from the wall as it stands under the
/// settings file's lock.
class WallChange {
 public:
  /// Turns `list`, the wall as stored now, into the new wall, and adds the
  /// log's lines for the change to `log`; `now` is the time of the change,
  /// in seconds since 1970.
  virtual void Apply(WallList& list, long long now, LogBatch& log) = 0;

 protected:
  ~WallChange() = default;
};

/// Changes the wall stored in `folder`. Under the settings file's lock it
/// reads the file as it is now (another node may have saved since this run
/// loaded it), lets `change` make the new wall, replaces the file
/// crash-safely, and appends the change's lines to the log beside it, still
/// under the lock so that the log keeps the order of the saves; through a
/// link, the file the link leads to and the log beside that. Not saved when
/// any step before the log fails (the door may not write the file, it is no
/// regular file or has a second name, no save completes for
/// `lockTimeoutMilliseconds` while it waits); the file is then exactly as it
/// was and the log untouched.
SaveReport ChangeWall(
    const char* folder, WallChange& change,
    int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds);

/// Adds `newEntry` to the wall stored in `folder`, as ChangeWall does: the
/// wall as stored now rolled, and an "add" line for `author` in the log.
SaveReport SaveWall(const char* folder, const WallEntry& newEntry,
                    const LineAuthor& author,
                    int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds);

/// The same for a caller the board did not name; true when saved.
inline bool SaveWall(
    const char* folder, const WallEntry& newEntry,
    int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds) {
  return SaveWall(folder, newEntry, LineAuthor{}, lockTimeoutMilliseconds)
      .saved;
}
