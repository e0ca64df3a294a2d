#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "files/settings_table.h"

/// Opens file `path` (following links) for reading when it is a regular
/// file; -1 for anything else (a FIFO, a device, a socket, a folder), as for
/// a missing file. The open itself never waits, whatever `path` leads to.
int OpenRegularFile(const char* path);

/// Writes all `length` bytes to `fd`, again after an interrupted or short
/// write; false on an error.
bool WriteAll(int fd, const char* data, std::size_t length);

/// Reads `fd` from where it stands to its end through `chunk`: `between()`
/// runs before each read (and again after an interrupted one), `take(bytes,
/// length)` gets each piece and returns false to stop there. False on a read
/// error.
template <std::size_t N, typename Take, typename Between>
bool ReadChunks(int fd, char (&chunk)[N], Take take, Between between) {
  for (;;) {
    between();
    const ssize_t got = read(fd, chunk, N);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!take(static_cast<const char*>(chunk), static_cast<std::size_t>(got))) {
      return true;
    }
  }
}

/// Reads the settings file open on `fd` to its end into `table`, afresh;
/// `between()` runs before each read, as for ReadChunks. False on a read
/// error; `table` then holds what came before it.
template <typename Between>
bool ReadSettings(int fd, SettingsTable& table, Between between) {
  table.Clear();
  char chunk[4096];
  const bool ok = ReadChunks(
      fd, chunk,
      [&table](const char* bytes, std::size_t length) {
        table.Feed(bytes, length);
        return true;
      },
      between);
  table.Finish();
  return ok;
}

/// A settings file held open under an exclusive lock for one save, so that
/// the saves of every node that reaches the file (through whatever link, from
/// whatever machine) take turns. The lock is on the file itself, taken on a
/// descriptor open for writing as a lock over NFS needs: no lock file is ever
/// left. A replacement is locked before it takes the file's name, so the name
/// stays locked until the save is on the disk. Closed, and so released, when
/// the object goes.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  /// Opens `path` for reading and writing (following links; created empty,
  /// 0666 less the umask, when missing) and takes its lock. Waits as long as
  /// other saves of the file go on completing, giving up only after
  /// `quietMilliseconds` with none. False when the lock does not come, when
  /// the door may not write the file, when it is not a regular file, or when
  /// it has more than one name (a hard link would split a shared wall).
  bool Acquire(const char* path, int quietMilliseconds);

  /// Reads the locked file into `table`; false when it cannot be read.
  bool Read(SettingsTable& table);

  /// Replaces the locked file with `data`, so that a crash, a full disk or a
  /// failed write at any point leaves either the old file exactly as it was
  /// or the whole new one, and no other file: writes a temporary file beside
  /// it (in the folder of the file a link leads to, created exclusively,
  /// never through a link), syncs it and renames it over the file. The new
  /// file gets the old one's read and write bits (never setuid, setgid or
  /// execute) and, where the system allows, its owner and group. False on
  /// any fault.
  bool Replace(const char* data, std::size_t length);

  /// The folder the locked file itself stands in, after links: for the
  /// files that go beside it. -1 before a successful Acquire.
  int FolderFd() const { return folderFd_; }

 private:
  int fd_ = -1;
  int replacementFd_ = -1;  // the new file once it has the name, still locked
  int folderFd_ = -1;       // the folder the file itself stands in
  char name_[NAME_MAX + 1] = {};  // its name there
  struct stat locked_ {};  // the file as it was when locked
};
