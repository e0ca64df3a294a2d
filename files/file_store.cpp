#include "files/file_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>

#include <cstdio>
#include <cstring>


namespace {

// How often a wait for the lock looks whether another save has completed.
constexpr long kTickMilliseconds = 50;
// As the kernel counts them: more links than this in a row are a loop.
constexpr int kMaxLinkHops = 40;

void SleepMilliseconds(long milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);  // an early wake-up only shortens one poll
}

long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000L;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool CopyText(char* out, std::size_t room, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length >= room) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// The tick's only job is to interrupt the wait it arrives in.
void OnTick(int) {}

// While it lives, SIGALRM comes to this thread every kTickMilliseconds and
// interrupts the blocking call it waits in. The signal's handling and the
// thread's mask are put back as they were when it goes.
class Ticker {
 public:
  Ticker() {
    struct sigaction action {};
    action.sa_handler = OnTick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // never SA_RESTART: the tick must end the wait
    sigaction(SIGALRM, &action, &savedAction_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, &savedMask_);

    // Aimed at this thread, not the process: another thread must neither
    // take the tick nor be woken by it.
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    const timespec tick{0, kTickMilliseconds * 1000000L};
    const itimerspec every{tick, tick};
    if (timer_settime(timer_, 0, &every, nullptr) != 0) {
      timer_delete(timer_);
      return;
    }
    running_ = true;
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  ~Ticker() {
    // A tick still pending goes to OnTick as this call returns, before the
    // old handling is back.
    if (running_) timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    sigaction(SIGALRM, &savedAction_, nullptr);
  }

  /// False when no timer could be had: then the wait has to poll.
  bool running() const { return running_; }

 private:
  struct sigaction savedAction_ {};
  sigset_t savedMask_{};
  timer_t timer_{};
  bool running_ = false;
};

// True when `path` no longer leads to `file`: another save has replaced it
// (or someone removed it), so the lock on `file` guards nothing any more.
bool LeadsElsewhere(const char* path, const struct stat& file) {
  struct stat named {};
  if (stat(path, &named) == 0) return !SameFile(named, file);
  return errno == ENOENT;
}

enum class Wait { kLocked, kReplaced, kGaveUp };

// Takes the lock on `fd`, the file `opened` reached through `path`. The
// blocking flock hands the lock over the moment it is released; the ticks
// break into it to see whether the file was replaced meanwhile, and whether
// the time is up. The door's own signals may break in too.
Wait WaitForLock(int fd, const struct stat& opened, const char* path,
                 long long deadline) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Wait::kLocked;
  if (errno != EWOULDBLOCK && errno != EINTR) return Wait::kGaveUp;
  const Ticker ticker;
  const int how = ticker.running() ? LOCK_EX : LOCK_EX | LOCK_NB;
  for (;;) {
    if (LeadsElsewhere(path, opened)) return Wait::kReplaced;
    if (NowMilliseconds() >= deadline) return Wait::kGaveUp;
    if (flock(fd, how) == 0) return Wait::kLocked;
    if (errno == EWOULDBLOCK) {
      SleepMilliseconds(5);
    } else if (errno != EINTR) {
      return Wait::kGaveUp;
    }
  }
}

// Follows `path` through symbolic links to the name of the file itself, into
// `out`: a save replaces that file, beside it, and leaves the links as they
// are. Only the last part of a path is followed; folders on the way may be
// links, since they lead to the same folder either way.
bool ResolveLinks(const char* path, char (&out)[PATH_MAX]) {
  if (!CopyText(out, sizeof out, path)) return false;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = readlink(out, target, sizeof target);
    if (n < 0) return errno == EINVAL;  // not a link: the file itself
    if (static_cast<std::size_t>(n) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    target[n] = '\0';
    // A relative link is read from the folder the link stands in.
    char* slash = std::strrchr(out, '/');
    const std::size_t keep =
        target[0] == '/' || slash == nullptr
            ? 0
            : static_cast<std::size_t>(slash - out) + 1;
    if (!CopyText(out + keep, sizeof out - keep, target)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  errno = ELOOP;
  return false;
}

enum class Attempt { kLocked, kAgain, kFailed };

// Closes `fd` and passes on `attempt`, keeping errno for the caller.
Attempt Drop(int& fd, Attempt attempt) {
  const int error = errno;
  close(fd);
  fd = -1;
  errno = error;
  return attempt;
}

// One try at the lock on the file `path` leads to: `fd` open and locked on
// it, `locked` its state and `target` its own name when kLocked; kAgain when
// another save replaced it meanwhile.
Attempt OpenAndLock(const char* path, long long deadline, int& fd,
                    struct stat& locked, char (&target)[PATH_MAX]) {
  // For writing: what the door may not write (a frozen wall) it must not
  // replace, and a lock over NFS needs it. Never waits on a FIFO or device.
  fd = open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return Attempt::kFailed;
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return Drop(fd, Attempt::kFailed);
  if (!S_ISREG(opened.st_mode)) {
    errno = EINVAL;
    return Drop(fd, Attempt::kFailed);
  }
  switch (WaitForLock(fd, opened, path, deadline)) {
    case Wait::kLocked:
      break;
    case Wait::kReplaced:
      return Drop(fd, Attempt::kAgain);
    case Wait::kGaveUp:
      return Drop(fd, Attempt::kFailed);
  }

  // The file may have been replaced between the open and the lock. Over NFS
  // the old one may be gone from the server (ESTALE) or still open there
  // with no name (no links).
  if (!ResolveLinks(path, target)) {
    return Drop(fd, errno == ENOENT ? Attempt::kAgain : Attempt::kFailed);
  }
  if (fstat(fd, &locked) != 0) {
    return Drop(fd, errno == ESTALE ? Attempt::kAgain : Attempt::kFailed);
  }
  struct stat named {};
  if (stat(target, &named) != 0) {
    return Drop(fd, errno == ENOENT ? Attempt::kAgain : Attempt::kFailed);
  }
  if (locked.st_nlink == 0 || !SameFile(locked, named)) {
    return Drop(fd, Attempt::kAgain);
  }
  // A second name for the file would be cut off by the rename: a wall shared
  // that way would split in two at the first save.
  if (locked.st_nlink > 1) {
    errno = EMLINK;
    return Drop(fd, Attempt::kFailed);
  }
  return Attempt::kLocked;
}

// Keeps the sysop's owner and group when a privileged door rewrites the
// file, or just the group where only that is allowed; an unprivileged door
// cannot and need not, so a refusal is no fault.
void KeepOwner(int fd, const struct stat& old) {
  if (old.st_uid == geteuid() && old.st_gid == getegid()) return;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) errno = 0;
}

}  // namespace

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

int OpenRegularFile(const char* path) {
  // A look first, so that a device (a modem line, a tape) is not even
  // opened; the check on the open file is the one that counts.
  struct stat file {};
  if (stat(path, &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

LockedFile::~LockedFile() {
  if (folderFd_ >= 0) close(folderFd_);
  if (fd_ >= 0) close(fd_);
  if (replacementFd_ >= 0) close(replacementFd_);  // the last lock goes
}

bool LockedFile::Acquire(const char* path, int quietMilliseconds) {
  struct stat seen {};  // what the name led to at the last look
  long long deadline = NowMilliseconds() + quietMilliseconds;
  char target[PATH_MAX];
  for (bool first = true;; first = false) {
    struct stat named {};
    if (stat(path, &named) == 0) {
      if (!S_ISREG(named.st_mode)) return false;  // not even opened
      if (!first && !SameFile(named, seen)) {
        // Another save has completed: the wait starts afresh.
        deadline = NowMilliseconds() + quietMilliseconds;
      }
      seen = named;
    } else if (errno != ENOENT) {
      return false;
    }
    if (!first && NowMilliseconds() >= deadline) return false;
    const Attempt attempt = OpenAndLock(path, deadline, fd_, locked_, target);
    if (attempt == Attempt::kFailed) return false;
    if (attempt == Attempt::kLocked) break;
  }

  // The folder and name of the file itself, for the temporary file and the
  // rename.
  char* slash = std::strrchr(target, '/');
  const char* name = slash == nullptr ? target : slash + 1;
  if (!CopyText(name_, sizeof name_, name)) return false;
  if (slash == target) {
    target[1] = '\0';
  } else if (slash != nullptr) {
    *slash = '\0';
  } else {
    target[0] = '.';
    target[1] = '\0';
  }
  folderFd_ = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return folderFd_ >= 0;
}

bool LockedFile::Read(SettingsTable& table) {
  // Through the locked descriptor: over NFS, closing any other descriptor
  // of the file would drop the lock.
  return ReadSettings(fd_, table, [] {});
}

bool LockedFile::Replace(const char* data, std::size_t length) {
  // Every writer of this file holds its lock, so one temporary name serves
  // them all, and one found there was left by a save that died: it was never
  // renamed and holds nothing anyone needs. Unlinking never follows a link.
  char temporary[NAME_MAX + 8];
  std::snprintf(temporary, sizeof temporary, ".%s.tmp", name_);
  if (unlinkat(folderFd_, temporary, 0) != 0 && errno != ENOENT) return false;
  // Readable by its owner alone until the owner and mode are the file's,
  // so never more readable than the file.
  const mode_t mode = locked_.st_mode & 0666;
  const int fd =
      openat(folderFd_, temporary,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
  if (fd < 0) return false;

  // Locked before anyone can reach it by the file's name: a node that opens
  // the name right after the rename waits until this save is on the disk.
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) ok = WriteAll(fd, data, length);
  if (ok) {
    KeepOwner(fd, locked_);
    ok = fchmod(fd, mode) == 0;
  }
  if (ok) ok = fsync(fd) == 0;
  if (ok) ok = renameat(folderFd_, temporary, folderFd_, name_) == 0;
  if (!ok) {
    unlinkat(folderFd_, temporary, 0);
    close(fd);
    return false;
  }
  // The old file's lock guards nothing now: its waiters may go on to queue
  // for the new one at once.
  close(fd_);
  fd_ = -1;
  replacementFd_ = fd;
  fsync(folderFd_);  // the rename is done; this only hastens it to the disk
  return true;
}
