#include "files/publish_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/file_io.h"

namespace {

// Tries at a name of its own before giving up: every other writer's name
// differs by its process, so only leftovers of a crash are ever in the way.
constexpr unsigned kNameTries = 100;

}  // namespace

int PublishFile(int folderFd, const char* name, const char* data,
                std::size_t length) {
  struct stat old {};
  const bool replacing =
      fstatat(folderFd, name, &old, 0) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacing ? (old.st_mode & 0666) : 0644;
  // Never ending in the name's own suffix, so that a folder that shows
  // every ".html" or ".txt" file never shows one half written.
  static unsigned serial = 0;
  char temporary[NAME_MAX + 1];
  int fd = -1;
  for (unsigned i = 0; i < kNameTries && fd < 0; ++i) {
    const int n = std::snprintf(temporary, sizeof temporary, ".%s.%ld.%u", name,
                                static_cast<long>(getpid()), serial++);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temporary) {
      return ENAMETOOLONG;
    }
    fd = openat(folderFd, temporary,
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  const auto fault = [] { return errno != 0 ? errno : EIO; };
  errno = 0;
  int error = 0;
  if (!WriteAll(fd, data, length)) {
    error = fault();
  } else if (replacing && fchmod(fd, mode) != 0) {  // the umask may have cut it
    error = fault();
  } else if (fsync(fd) != 0) {
    error = fault();
  }
  if (close(fd) != 0 && error == 0) error = fault();
  if (error == 0 && renameat(folderFd, temporary, folderFd, name) != 0) {
    error = fault();
  }
  if (error != 0) unlinkat(folderFd, temporary, 0);
  return error;
}
