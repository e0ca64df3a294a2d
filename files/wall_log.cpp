#include "files/wall_log.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"

namespace {

// The log's flags for appending: never blocking on a FIFO, never a terminal.
constexpr int kAppendFlags =
    O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Open for reading too where allowed, to see how the log ends.
int OpenToAppend(int folderFd, int flags) {
  const int fd = openat(folderFd, kLogFileName, O_RDWR | flags, 0640);
  if (fd >= 0 || errno != EACCES) return fd;
  return openat(folderFd, kLogFileName, O_WRONLY | flags, 0640);
}

// Never waits on a FIFO, never takes a terminal.
int OpenToRead(int folderFd, const char* path) {
  return openat(folderFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

int Fail(int fd) {
  const int error = LastError();
  close(fd);
  return error;
}

}  // namespace

int OpenWallFolder(const char* settingsPath) {
  char folder[PATH_MAX];
  if (realpath(settingsPath, folder) == nullptr) {
    if (errno != ENOENT || std::strlen(settingsPath) >= sizeof folder)
      return -1;
    std::strcpy(folder, settingsPath);
  }
  char name[NAME_MAX + 1];
  return OpenFolderOf(folder, name);
}

int AppendToLog(int folderFd, const char* lines, std::size_t length,
                const struct stat& like) {
  bool created = true;
  int fd = OpenToAppend(folderFd, kAppendFlags | O_CREAT | O_EXCL);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = OpenToAppend(folderFd, kAppendFlags);
  }
  if (fd < 0) return errno;
  struct stat log {};
  if (fstat(fd, &log) != 0) return Fail(fd);
  if (!S_ISREG(log.st_mode)) {
    errno = kNotARegularFile;
    return Fail(fd);
  }
  // The owner and group of the wall it records, as a save keeps them, and
  // the group's bits of its mode: a door and an import run as two users of
  // one group both append.
  if (created) {
    KeepOwner(fd, like);
    if (like.st_mode != 0) fchmod(fd, (log.st_mode & 0600) | (like.st_mode & 0060));
  }

  char last = '\n';
  if (log.st_size > 0 && pread(fd, &last, 1, log.st_size - 1) != 1) {
    // A log the door may write but not read: its last line may lack its
    // end, and an empty line costs a reader nothing.
    last = '\0';
  }
  char lineEnd[] = "\n";
  iovec pieces[2] = {{lineEnd, last == '\n' ? 0u : 1u},
                     {const_cast<char*>(lines), length}};
  const std::size_t total = pieces[0].iov_len + length;
  ssize_t written = 0;
  do {
    written = writev(fd, pieces, 2);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(total)) {
    if (written >= 0) errno = ENOSPC;
    const int error = errno;
    // Under the lock no one else appends: what this write left goes.
    if (written > 0 && ftruncate(fd, log.st_size) != 0) errno = error;
    errno = error;
    return Fail(fd);
  }
  return close(fd) == 0 ? 0 : errno;
}

int OpenLog(int folderFd) { return OpenToRead(folderFd, kLogFileName); }

int OpenLogOf(const char* settingsPath) {
  char ignored[1];
  if (readlink(settingsPath, ignored, sizeof ignored) >= 0 ||
      (errno != EINVAL && errno != ENOENT)) {
    const int folder = OpenWallFolder(settingsPath);
    if (folder < 0) return -1;
    const int fd = OpenLog(folder);
    close(folder);
    return fd;
  }
  // No link: the log stands beside the settings file as named.
  const char* slash = std::strrchr(settingsPath, '/');
  char folder[PATH_MAX] = ".";
  if (slash != nullptr) {
    const auto length = static_cast<std::size_t>(slash - settingsPath);
    std::memcpy(folder, settingsPath, length);  // shorter than the path
    folder[length] = '\0';
  }
  char path[PATH_MAX];
  if (JoinPath(path, folder, kLogFileName) != 0) return -1;
  return OpenToRead(AT_FDCWD, path);
}

bool LogReader::Start(int fd) {
  struct stat log {};
  if (fstat(fd, &log) != 0 || !S_ISREG(log.st_mode) || size_ == 0) return false;
  fd_ = fd;
  end_ = log.st_size;
  windowStart_ = end_;
  windowLength_ = 0;
  return true;
}

bool LogReader::Load() {
  const off_t room = static_cast<off_t>(size_);
  windowStart_ = end_ > room ? end_ - room : 0;
  windowLength_ = 0;
  const auto want = static_cast<std::size_t>(end_ - windowStart_);
  while (windowLength_ < want) {
    const ssize_t got =
        pread(fd_, buffer_ + windowLength_, want - windowLength_,
              windowStart_ + static_cast<off_t>(windowLength_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or a log cut short meanwhile
    windowLength_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool LogReader::Previous(const char*& line, std::size_t& length) {
  bool skipping = false;  // inside a line too long for the buffer
  while (end_ > 0) {
    if (end_ <= windowStart_ ||
        end_ > windowStart_ + static_cast<off_t>(windowLength_)) {
      if (!Load()) return false;
    }
    const char* stop = buffer_ + (end_ - windowStart_);
    const auto* lineEnd = static_cast<const char*>(
        memrchr(buffer_, '\n', static_cast<std::size_t>(stop - buffer_)));
    const char* p = lineEnd == nullptr ? buffer_ : lineEnd + 1;
    if (p == buffer_ && windowStart_ > 0) {
      if (windowStart_ + static_cast<off_t>(windowLength_) != end_) {
        // The line may start before the window: give it the whole buffer.
        if (!Load()) return false;
        continue;
      }
      // No line end in a whole buffer: too long to give.
      skipping = true;
      end_ = windowStart_;
      continue;
    }
    const off_t lineStart = windowStart_ + (p - buffer_);
    const auto found = static_cast<std::size_t>(stop - p);
    end_ = lineStart > 0 ? lineStart - 1 : 0;
    if (skipping || found == 0 || found >= size_) {
      skipping = false;
      continue;
    }
    line = p;
    length = found;
    return true;
  }
  return false;
}

bool LogReader::Previous(LogLine& line) {
  const char* bytes = nullptr;
  std::size_t length = 0;
  while (Previous(bytes, length)) {
    if (ParseLogLine(bytes, length, line)) return true;
  }
  return false;
}
