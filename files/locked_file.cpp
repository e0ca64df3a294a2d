#include "files/locked_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>

#include <cstdio>
#include <cstring>

#include "files/lock_pause.h"
#include "files/temporary_file.h"

namespace {

// True when `path` no longer leads to `file`: another save has replaced it
// (or someone removed it), so the lock on `file` guards nothing any more.
bool LeadsElsewhere(const char* path, const struct stat& file) {
  struct stat named {};
  if (stat(path, &named) == 0) return !SameFile(named, file);
  return errno == ENOENT;
}

enum class Wait { kLocked, kReplaced, kGaveUp };

// Takes the lock on `fd`, the file `opened` reached through `path`, by tries
// that never block: between them it looks whether the file was replaced
// meanwhile, and whether the time is up.
Wait WaitForLock(int fd, const struct stat& opened, const char* path,
                 long long deadline) {
  for (long pause = kFirstLockPauseMicroseconds;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Wait::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) return Wait::kGaveUp;
    if (LeadsElsewhere(path, opened)) return Wait::kReplaced;
    if (!PauseBeforeNextTry(deadline, pause)) return Wait::kGaveUp;
  }
}

enum class Attempt { kLocked, kAgain, kFailed };

// Removes the file open on `fd` that a first save made at `path` and could
// not go on with, while it is still empty and still the file `path` names:
// a wall moved there meanwhile stays.
void RemoveIfLeftEmpty(int fd, const char* path) {
  struct stat made {};
  struct stat named {};
  char target[PATH_MAX];
  if (fstat(fd, &made) != 0 || made.st_size != 0) return;
  if (realpath(path, target) == nullptr || stat(target, &named) != 0 ||
      !SameFile(made, named)) {
    return;
  }
  unlink(target);
}

// Takes the lock on `fd`, open on the file `path` leads to: `locked` its
// state and `target` its own path when kLocked; kAgain when another save
// replaced it meanwhile. `fd` stays open whatever comes, errno set on a
// failure.
Attempt LockOpened(const char* path, long long deadline, int fd,
                   struct stat& locked, char (&target)[PATH_MAX]) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return Attempt::kFailed;
  switch (WaitForLock(fd, opened, path, deadline)) {
    case Wait::kLocked:
      break;
    case Wait::kReplaced:
      return Attempt::kAgain;
    case Wait::kGaveUp:
      return Attempt::kFailed;
  }

  // The file may have been replaced between the open and the lock. Over NFS
  // the old one may be gone from the server (ESTALE) or still open there
  // with no name (no links).
  if (realpath(path, target) == nullptr) {
    return errno == ENOENT ? Attempt::kAgain : Attempt::kFailed;
  }
  if (fstat(fd, &locked) != 0) {
    return errno == ESTALE ? Attempt::kAgain : Attempt::kFailed;
  }
  struct stat named {};
  if (stat(target, &named) != 0) {
    return errno == ENOENT ? Attempt::kAgain : Attempt::kFailed;
  }
  if (locked.st_nlink == 0 || !SameFile(locked, named)) return Attempt::kAgain;
  // A second name for the file would be cut off by the rename: a wall shared
  // that way would split in two at the first save.
  if (locked.st_nlink > 1) {
    errno = EMLINK;
    return Attempt::kFailed;
  }
  return Attempt::kLocked;
}

// One try at the lock on the file `path` leads to, as LockOpened; `fd` open
// on it only when kLocked. A file this try made (`missing` before) and could
// not lock is removed again, so a failed first save leaves none.
Attempt OpenAndLock(const char* path, bool missing, long long deadline, int& fd,
                    struct stat& locked, char (&target)[PATH_MAX]) {
  // For writing: what the door may not write (a frozen wall) it must not
  // replace, and a lock over NFS needs it.
  fd = OpenRegularFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return Attempt::kFailed;
  const Attempt attempt = LockOpened(path, deadline, fd, locked, target);
  if (attempt == Attempt::kLocked) return attempt;
  const int error = errno;
  if (missing && attempt == Attempt::kFailed) RemoveIfLeftEmpty(fd, path);
  close(fd);
  fd = -1;
  errno = error;
  return attempt;
}

// True when `name` in `folder` is still the file `file`; false with errno
// ENOENT when it is gone or another file.
bool StillNamed(int folder, const char* name, const struct stat& file) {
  struct stat named {};
  if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (SameFile(named, file)) return true;
  errno = ENOENT;
  return false;
}

}  // namespace

int LockedFile::Acquire(const char* path, int quietMilliseconds) {
  Release();
  stale_ = false;
  const long long quiet = quietMilliseconds * 1000LL;
  struct stat seen {};  // what the name led to at the last look
  long long deadline = NowMicroseconds() + quiet;
  char target[PATH_MAX];
  for (bool first = true;; first = false) {
    struct stat named {};
    const bool missing = stat(path, &named) != 0;
    if (missing && errno != ENOENT) return LastError();
    if (!missing) {
      if (!first && !SameFile(named, seen)) {
        // Another save has completed: the wait starts afresh.
        deadline = NowMicroseconds() + quiet;
      }
      seen = named;
    }
    if (!first && NowMicroseconds() >= deadline) return EWOULDBLOCK;
    errno = 0;
    const Attempt attempt = OpenAndLock(path, missing, deadline, fd_, locked_, target);
    if (attempt == Attempt::kFailed) return LastError();
    if (attempt == Attempt::kLocked) {
      created_ = missing;
      break;
    }
  }

  // The folder and name of the file itself, for the temporary file and the
  // rename.
  folderFd_ = OpenFolderOf(target, name_);
  if (folderFd_ < 0) {
    // A folder the door may make files in but not open (list) for a sync.
    const int error = LastError();
    if (created_) RemoveIfLeftEmpty(fd_, path);
    created_ = false;
    Release();
    return error;
  }
  return 0;
}

int LockedFile::Replace(const char* data, std::size_t length) {
  stale_ = false;
  if (fd_ < 0) return EBADF;
  // Before this save's own file exists: over NFS a lock belongs to the
  // process, and the sweep's closing a descriptor of that file would drop it.
  ClearDeadTemporaryFiles(folderFd_, name_);
  // Readable by its owner alone until the owner and mode are the file's,
  // so never more readable than the file.
  const mode_t mode = locked_.st_mode & 0666;
  char temporary[NAME_MAX + 1];
  const int fd = CreateTemporaryFile(folderFd_, name_, mode & 0600, temporary);
  if (fd < 0) return LastError();

  errno = 0;
  int error = WriteAll(fd, data, length);
  if (error == 0) {
    KeepOwner(fd, locked_);
    if (fchmod(fd, mode) != 0) error = LastError();
  }
  if (error == 0 && fsync(fd) != 0) error = LastError();
  // Someone outside the door may have put another file in its place (an
  // editor, a backup moved back) or removed it, and another node may be
  // saving onto that one now: this save's data is then out of date.
  if (error == 0 && !StillNamed(folderFd_, name_, locked_)) {
    error = LastError();
    stale_ = error == ENOENT;
  }
  if (error == 0 && renameat(folderFd_, temporary, folderFd_, name_) != 0) {
    error = LastError();
  }
  if (error != 0) {
    unlinkat(folderFd_, temporary, 0);
    close(fd);
    return error;
  }
  // The old file's lock guards nothing now: its waiters may go on to queue
  // for the new one at once.
  close(fd_);
  fd_ = fd;
  fstat(fd_, &locked_);
  created_ = false;
  replaced_ = true;
  return 0;
}

void LockedFile::Release() {
  if (fd_ >= 0) {
    // Made by this save and still empty: nobody has written it, since any
    // writer holds the lock first.
    struct stat file {};
    if (created_ && !replaced_ && fstat(fd_, &file) == 0 &&
        file.st_size == 0 && StillNamed(folderFd_, name_, file)) {
      unlinkat(folderFd_, name_, 0);
    }
    close(fd_);
    fd_ = -1;
  }
  // After the unlock: the next save need not wait for these syncs.
  if (folderFd_ >= 0 && replaced_) fsync(folderFd_);
  if (folderFd_ >= 0) {
    close(folderFd_);
    folderFd_ = -1;
  }
  created_ = false;
  replaced_ = false;
}
