#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

#include "files/file_io.h"

/// A settings file held open under an exclusive lock for one save, so that
/// the saves of every node that reaches the file (through whatever link, from
/// whatever machine) take turns. The lock is on the file itself, taken on a
/// descriptor open for writing as a lock over NFS needs: no lock file is ever
/// left. A replacement is locked before it takes the file's name, so the name
/// stays locked until the save has replaced it.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() { Release(); }

  /// Opens `path` for reading and writing (following links; created empty,
  /// 0666 less the umask, when missing) and takes its lock. Waits as long as
  /// other saves of the file go on completing, giving up only after
  /// `quietMilliseconds` with none. Returns 0, or the errno of the fault:
  /// EWOULDBLOCK when the lock does not come, that of the open when the
  /// door may not write the file, kNotARegularFile for what is no regular
  /// file, EMLINK for a file of more than one name (a hard link would split
  /// a shared wall).
  int Acquire(const char* path, int quietMilliseconds);

  /// Hands the locked file's bytes, from its start, to `take(bytes,
  /// length)` a chunk at a time. Returns 0, or the errno of a failed read.
  template <typename Take>
  int Read(Take take) {
    // Through the locked descriptor: over NFS, closing any other descriptor
    // of the file would drop the lock.
    if (fd_ < 0) return EBADF;
    if (lseek(fd_, 0, SEEK_SET) < 0) return LastError();
    char chunk[4096];
    return ReadChunks(
        fd_, chunk,
        [&take](const char* bytes, std::size_t length) {
          take(bytes, length);
          return true;
        },
        [] {});
  }

  /// Replaces the locked file with `data`, so that a crash, a full disk or a
  /// failed write at any point leaves either the old file exactly as it was
  /// or the whole new one, and no other file: writes a temporary file of this
  /// save's own beside it (in the folder of the file a link leads to, created
  /// exclusively, never through a link), syncs it and renames it over the
  /// file; the lock is then held on the new file until Release. The new file
  /// gets the old one's read and write bits (never setuid, setgid or execute)
  /// and, where the system allows, its owner and group. Returns 0, or the
  /// errno of the fault, the file then as it was.
  int Replace(const char* data, std::size_t length);

  /// True when the last Replace failed because someone else had replaced or
  /// removed the file since it was locked: a save then starts over.
  bool Stale() const { return stale_; }

  /// Unlocks, then syncs the folder when the file was replaced, so that the
  /// new name is on the disk once it returns. A file that Acquire made and
  /// no Replace filled is removed first, so a failed first save leaves none.
  /// Harmless when nothing is held; the destructor calls it.
  void Release();

  /// The folder the locked file itself stands in, for files beside it; -1
  /// when nothing is held.
  int FolderFd() const { return folderFd_; }

 private:
  int fd_ = -1;         // the locked file: the old one, or after Replace the new
  int folderFd_ = -1;
  char name_[NAME_MAX + 1] = {};  // the file's own name in that folder
  struct stat locked_ {};  // the file as it was when locked
  bool created_ = false;   // Acquire made it
  bool replaced_ = false;
  bool stale_ = false;
};
