/*
 * Opens, writes and names files with plain system calls, keeping no state between calls. The
 * functions that open return a descriptor, or -1 with the reason in errno; those that write bytes
 * or build a path return the error number itself, 0 for success. The helpers that copy owner and
 * mode report nothing.
 */
#include "files/file_io.h"

#include <sys/stat.h>

#include <cstring>
#include <initializer_list>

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
    // Only a missing file with O_CREAT goes on to the open; otherwise errno is still the one stat
    // left.
    return -1;
  }
  const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int error = 0;
  if (fstat(fd, &file) != 0) {
    error = errno;
  } else if (!S_ISREG(file.st_mode)) {
    error = kNotARegularFile;  // it became something else since the look
  }
  if (error == 0) return fd;
  // The close may change errno, so the reason is kept in `error` and put back after it.
  close(fd);
  errno = error;
  return -1;
}

int WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastError();
    if (written == 0) return EIO;  // no progress, and no error to say why
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

int JoinPath(char (&path)[PATH_MAX], const char* folder, const char* name,
             const char* extension) {
  std::size_t length = 0;
  for (const char* part : {folder, "/", name, extension}) {
    const std::size_t n = std::strlen(part);
    // Equality is refused too, which leaves a byte for the terminator: with 10 bytes left, a part
    // of 9 fits and one of 10 does not.
    if (n >= sizeof path - length) return ENAMETOOLONG;
    std::memcpy(path + length, part, n);
    length += n;
  }
  path[length] = '\0';
  return 0;
}

int OpenFolderOf(char* path, char (&name)[NAME_MAX + 1]) {
  char* slash = std::strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  if (std::strlen(last) >= sizeof name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Copied out before `path` is cut, since `last` points into it.
  std::strcpy(name, last);
  if (slash == nullptr) {
    std::strcpy(path, ".");
  } else {
    // "/a/wall" becomes "/a", while "/wall" keeps its slash and becomes "/".
    slash[slash == path ? 1 : 0] = '\0';
  }
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void KeepOwner(int fd, const struct stat& like) {
  if (like.st_uid == geteuid() && like.st_gid == getegid()) return;
  if (fchown(fd, like.st_uid, like.st_gid) == 0) return;
  // An id of -1 leaves the owner as it is.
  if (fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) errno = 0;
}

void MakeFileLike(const char* path, const struct stat& like) {
  const int fd =
      open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  KeepOwner(fd, like);
  // Set explicitly because the umask does not apply to fchmod, and only after the group is
  // settled, so that the wrong group never gets the bits.
  fchmod(fd, like.st_mode & 0666);
  close(fd);
}

int PathIn(const char* folder, const char* path, char (&out)[PATH_MAX]) {
  if (path[0] != '/') return JoinPath(out, folder, path);
  const std::size_t length = std::strlen(path);
  if (length >= sizeof out) return ENAMETOOLONG;
  std::memcpy(out, path, length + 1);
  return 0;
}
