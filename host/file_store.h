#pragma once

#include <cstddef>

class SettingsTable;

/// A board folder held open under an exclusive lock, so that saves from
/// several nodes take turns. The lock is on the folder itself: it holds across
/// the rename that replaces a file and leaves no lock file behind. Released
/// when the object goes.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  /// Opens `folder` and waits up to `timeoutMilliseconds` for its lock;
  /// false when the folder cannot be opened or the lock does not come.
  bool Acquire(const char* folder, int timeoutMilliseconds);

  /// The open folder, for the *at() calls made under the lock.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

/// Reads file `name` of the open folder `folderFd` into `table`. A missing
/// file reads as empty; false when it exists but cannot be read.
bool ReadSettingsFile(int folderFd, const char* name, SettingsTable& table);

/// Replaces file `name` of the open folder `folderFd` with `data`, so that a
/// crash, a full disk or a failed write at any point leaves either the old
/// file exactly as it was or the whole new one, and no other file: writes a
/// temporary file beside it (created exclusively, never through a link),
/// syncs it and renames it over `name`. The new file keeps the old one's
/// permission bits; a first one gets 0666 less the umask. False on any fault.
/// Call it only under the folder's lock: the temporary file's name is fixed.
bool ReplaceFile(int folderFd, const char* name, const char* data,
                 std::size_t length);
