#include "net/import_queue.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_io.h"
#include "files/lock_pause.h"
#include "wall/settings_table.h"

int ImportQueue::Join(const char* folder, bool& taken) {
  Leave();
  taken = false;
  char path[PATH_MAX];
  if (const int error = PathIn(folder, kImportQueueFileName, path)) {
    return error;
  }
  // Made as the wall's, whoever runs the import first, so that the others
  // can open it too.
  char wall[PATH_MAX];
  struct stat like {};
  if (PathIn(folder, kSettingsFileName, wall) == 0 && stat(wall, &like) == 0) {
    MakeFileLike(path, like);
  }
  // For writing, as a lock over NFS needs; for reading where the file is
  // another user's, as the import may run as the door's user or the
  // tosser's: that serves on a local disk.
  fd_ = OpenRegularFile(path, O_RDWR | O_CREAT);
  if (fd_ < 0 && errno == EACCES) fd_ = OpenRegularFile(path, O_RDONLY);
  if (fd_ < 0) return LastError();
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    taken = true;
    return 0;
  }
  const int error = errno;
  if (error == EWOULDBLOCK) return 0;
  Leave();
  return error != 0 ? error : EIO;
}

int ImportQueue::WaitForTheRunAhead(int milliseconds) {
  if (fd_ < 0) return EBADF;
  const long long deadline = NowMicroseconds() + milliseconds * 1000LL;
  int error = 0;
  for (long pause = kFirstLockPauseMicroseconds;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) {
      error = LastError();
      break;
    }
    if (!PauseBeforeNextTry(deadline, pause)) {
      error = EWOULDBLOCK;
      break;
    }
  }
  Leave();
  return error;
}

void ImportQueue::Leave() {
  if (fd_ < 0) return;
  close(fd_);  // the lock goes with the last descriptor of the file
  fd_ = -1;
}
