#include "host/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/settings_table.h"

namespace {

void SleepMilliseconds(long milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);  // an early wake-up only shortens one poll
}

long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // closing the folder releases its lock
}

bool FolderLock::Acquire(const char* folder, int timeoutMilliseconds) {
  fd_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return false;
  const long deadline = NowMilliseconds() + timeoutMilliseconds;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (NowMilliseconds() >= deadline) break;
    SleepMilliseconds(5);
  }
  close(fd_);
  fd_ = -1;
  return false;
}

bool ReadSettingsFile(int folderFd, const char* name, SettingsTable& table) {
  table.Clear();
  const int fd = openat(folderFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    table.Feed(chunk, static_cast<std::size_t>(got));
  }
  table.Finish();
  close(fd);
  return ok;
}

bool ReplaceFile(int folderFd, const char* name, const char* data,
                 std::size_t length) {
  struct stat old {};
  const bool hadOld = fstatat(folderFd, name, &old, 0) == 0;

  // Every writer holds the folder's lock, so one temporary name serves them
  // all, and one found there was left by a save that died: it was never
  // renamed and holds nothing anyone needs. Unlinking never follows a link.
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".%s.tmp", name);
  if (unlinkat(folderFd, temporary, 0) != 0 && errno != ENOENT) return false;
  const int fd =
      openat(folderFd, temporary,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;

  bool ok = WriteAll(fd, data, length);
  if (ok && hadOld) {
    // Keep the sysop's ownership when a privileged door rewrites the file; an
    // unprivileged one cannot and need not, so a refusal is no fault.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    }
    ok = fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = renameat(folderFd, temporary, folderFd, name) == 0;
  if (!ok) {
    unlinkat(folderFd, temporary, 0);
    return false;
  }
  fsync(folderFd);  // the rename is done; this only hastens it to the disk
  return true;
}
