#include "files/file_io.h"

#include <sys/stat.h>

int OpenRegularFile(const char* path, int flags) {
  // A look first, so that a device (a modem line, a tape) is not even
  // opened; the check on the open file is the one that counts.
  struct stat file {};
  if (stat(path, &file) == 0) {
    if (!S_ISREG(file.st_mode)) {
      errno = kNotARegularFile;
      return -1;
    }
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return -1;
  }
  const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int error = 0;
  // fstat as the C library makes it, but with an empty path of the door's
  // own: the library's lies on a page nothing else of a run touches.
  if (fstatat(fd, "", &file, AT_EMPTY_PATH) != 0) {
    error = errno;
  } else if (!S_ISREG(file.st_mode)) {
    error = kNotARegularFile;  // it became something else since the look
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;  // no progress, and no error to say why
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}
