#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>

/// errno from OpenRegularFile when the path leads to something other than a
/// regular file.
inline constexpr int kNotARegularFile = EINVAL;

/// The errno of the call that just failed, or EIO when it left none.
inline int LastError() { return errno != 0 ? errno : EIO; }

/// True when `a` and `b` describe the same file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Opens `path` (following links) with `flags` (O_RDONLY, O_RDWR, ...; with
/// O_CREAT a missing file is made, 0666 less the umask) when it is a regular
/// file; -1 otherwise, with errno from the open or kNotARegularFile for a
/// FIFO, a device, a socket or a folder. Whatever `path` leads to, the open
/// never waits and never takes a terminal as the controlling one.
int OpenRegularFile(const char* path, int flags = O_RDONLY);

/// Writes all `length` bytes of `data` to `fd`, going on after a signal.
/// Returns 0, or the errno of the fault.
int WriteAll(int fd, const char* data, std::size_t length);

/// Writes `folder`, "/", `name` and `extension` into `path`. Returns 0, or
/// ENAMETOOLONG when it does not fit, as a cut path would name another file.
int JoinPath(char (&path)[PATH_MAX], const char* folder, const char* name,
             const char* extension = "");

/// Writes `path` relative to `folder` (as it is when absolute) into `out`.
/// Returns 0, or ENAMETOOLONG when it does not fit.
int PathIn(const char* folder, const char* path, char (&out)[PATH_MAX]);

/// Splits `path` at its last "/": the folder stays in `path` ("." when there
/// is none, "/" for the root), the last part goes to `name`; then opens the
/// folder. Its descriptor, or -1 with errno.
int OpenFolderOf(char* path, char (&name)[NAME_MAX + 1]);

/// Gives the file open on `fd` the owner and group of `like` where the
/// system allows, or just the group; a door that may not change them cannot
/// and need not, so a refusal is no fault (errno is cleared).
void KeepOwner(int fd, const struct stat& like);

/// Makes the empty file `path` unless something has that name, with the
/// read and write bits, the group and, where the system allows, the owner
/// of `like`: a file beside the wall that any of its users may make first
/// and the others must then open. Nothing when one is there already.
void MakeFileLike(const char* path, const struct stat& like);

/// Reads `fd` from where it stands to its end through `chunk`: `between()`
/// runs before each read (and again after an interrupted one), and one that
/// returns a bool stops the read with false; `take(bytes, length)` gets each
/// piece and returns false to stop there. Returns 0, or the errno of a
/// failed read.
template <std::size_t N, typename Take, typename Between>
int ReadChunks(int fd, char (&chunk)[N], Take take, Between between) {
  for (;;) {
    if constexpr (std::is_same_v<decltype(between()), bool>) {
      if (!between()) return 0;
    } else {
      between();
    }
    const ssize_t got = read(fd, chunk, N);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastError();
    if (got == 0) return 0;
    if (!take(static_cast<const char*>(chunk), static_cast<std::size_t>(got))) {
      return 0;
    }
  }
}
