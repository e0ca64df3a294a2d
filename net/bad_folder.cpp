#include "net/bad_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"

namespace {

// The file's name after its last '/'.
const char* Base(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Copies `from` into the folder `dir` as `name`, synced, for a move
// across file systems.
int CopyInto(const char* from, int dir, const char* name) {
  const int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return LastError();
  const int out =
      openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  int error = out < 0 ? LastError() : 0;
  char chunk[65536];
  while (error == 0) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = LastError();
    if (got <= 0) break;
    error = WriteAll(out, chunk, static_cast<std::size_t>(got));
  }
  if (error == 0 && fsync(out) != 0) error = LastError();
  if (out >= 0) close(out);
  close(in);
  return error;
}

}  // namespace

int MoveToBad(const char* folder, const char* path,
              char (&to)[PATH_MAX + sizeof "QUIPWALL.BAD"]) {
  char bad[PATH_MAX];
  if (const int error = PathIn(folder, kBadFolderName, bad)) return error;
  if (mkdir(bad, 0755) != 0 && errno != EEXIST) return LastError();
  const int dir = open(bad, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LastError();
  int error = EEXIST;
  for (int n = 0; n < 1000 && error == EEXIST; ++n) {
    char name[NAME_MAX + 1];
    if (n == 0) {
      std::snprintf(name, sizeof name, "%.200s", Base(path));
    } else {
      std::snprintf(name, sizeof name, "%.200s.%d", Base(path), n);
    }
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    std::snprintf(to, sizeof to, "%s/%s", kBadFolderName, name);
    error = renameat(AT_FDCWD, path, dir, name) == 0 ? 0 : LastError();
    if (error == EXDEV) {
      error = CopyInto(path, dir, name);
      if (error == 0 && unlink(path) != 0) error = LastError();
    }
  }
  if (error == 0 && fsync(dir) != 0) error = LastError();
  close(dir);
  return error;
}
