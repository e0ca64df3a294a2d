#include "files/publish_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/file_io.h"
#include "files/temporary_file.h"

int PublishFile(int folderFd, const char* name, const char* data,
                std::size_t length) {
  struct stat old {};
  const bool replacing =
      fstatat(folderFd, name, &old, 0) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacing ? (old.st_mode & 0666) : 0644;
  // What an export that died left; then a file of this export's own.
  ClearDeadTemporaryFiles(folderFd, name);
  char temporary[NAME_MAX + 1];
  const int fd = CreateTemporaryFile(folderFd, name, mode, temporary);
  if (fd < 0) return errno != 0 ? errno : EIO;

  const auto fault = [] { return errno != 0 ? errno : EIO; };
  errno = 0;
  int error = 0;
  if (!WriteAll(fd, data, length)) {
    error = fault();
  } else if (replacing && fchmod(fd, mode) != 0) {  // the umask may have cut it
    error = fault();
  } else if (fsync(fd) != 0) {
    error = fault();
  } else if (renameat(folderFd, temporary, folderFd, name) != 0) {
    error = fault();
  }
  if (error != 0) unlinkat(folderFd, temporary, 0);
  // Held locked until it has the name, so no sweep takes it for a leftover.
  if (close(fd) != 0 && error == 0) error = fault();
  return error;
}
