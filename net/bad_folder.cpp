#include "net/bad_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"

namespace {

// How many numbered names are tried before a move gives up.
constexpr int kNames = 1000;

// The file's name after its last '/'.
const char* Base(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Renames `from` to `name` in the folder `dir`, never over a file there.
// Where the file system cannot refuse to replace, the look just before
// stands in.
int RenameNew(const char* from, int dir, const char* name) {
  if (renameat2(AT_FDCWD, from, dir, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  struct stat there {};
  if (fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(AT_FDCWD, from, dir, name) == 0 ? 0 : LastError();
}

// Renames `from` into `dir` as `base` and `mark`, a number after them
// where that is taken; the name given to `name`.
int RenameNumbered(const char* from, int dir, const char* base,
                   const char* mark, char (&name)[NAME_MAX + 1]) {
  int error = EEXIST;
  for (int n = 0; n < kNames && error == EEXIST; ++n) {
    if (n == 0) {
      std::snprintf(name, sizeof name, "%.200s%s", base, mark);
    } else {
      std::snprintf(name, sizeof name, "%.200s%s.%d", base, mark, n);
    }
    error = RenameNew(from, dir, name);
  }
  if (error == 0 && fsync(dir) != 0) error = LastError();
  return error;
}

// The bad folder's mode: the wall's read and write bits, and search where
// it may be read.
mode_t FolderMode(const struct stat& like) {
  const mode_t rw = like.st_mode & 0666;
  return rw == 0 ? 0755 : rw | ((rw & 0444) >> 2);
}

}  // namespace

int SetAside(const char* folder, const char* path, const struct stat& like,
             char (&to)[PATH_MAX]) {
  char bad[PATH_MAX];
  if (const int error = PathIn(folder, kBadFolderName, bad)) return error;
  if (mkdir(bad, 0700) == 0) {
    // Made by whoever runs the import: the wall's group and mode, so that
    // an import run as the door's user moves into it too.
    const int made = open(bad, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (made >= 0) {
      KeepOwner(made, like);
      // A setgid folder's own bit, inherited, is kept.
      if (fstat(made, &st) == 0) {
        fchmod(made, FolderMode(like) | (st.st_mode & S_ISGID));
      }
      close(made);
    }
  } else if (errno != EEXIST) {
    return LastError();
  }
  char name[NAME_MAX + 1];
  const int dir = open(bad, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LastError();
  int error = RenameNumbered(path, dir, Base(path), "", name);
  close(dir);
  if (error == 0) {
    std::snprintf(to, sizeof to, "%s/%s", kBadFolderName, name);
    return 0;
  }
  if (error != EXDEV) return error;

  // Another file system: a copy could fill the wall's disk and leave half a
  // file; the file stays where it lies, marked.
  char where[PATH_MAX];
  std::snprintf(where, sizeof where, "%s", path);
  const int lies = OpenFolderOf(where, name);
  if (lies < 0) return LastError();
  char marked[NAME_MAX + 1];
  error = RenameNumbered(path, lies, name, kBadMark, marked);
  close(lies);
  if (error != 0) return error;
  const char* slash = std::strrchr(path, '/');
  const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
  std::snprintf(to, sizeof to, "%.*s%s", folderLength, path, marked);
  return 0;
}
