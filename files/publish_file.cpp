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
  if (fd < 0) return LastError();

  errno = 0;
  int error = WriteAll(fd, data, length);
  if (error == 0 && replacing && fchmod(fd, mode) != 0) {
    error = LastError();  // the umask may have cut it
  }
  if (error == 0 && fsync(fd) != 0) error = LastError();
  if (error == 0 && renameat(folderFd, temporary, folderFd, name) != 0) {
    error = LastError();
  }
  if (error != 0) unlinkat(folderFd, temporary, 0);
  // Held locked until it has the name, so no sweep takes it for a leftover.
  if (close(fd) != 0 && error == 0) error = LastError();
  return error;
}
