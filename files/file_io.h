#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

/// errno from OpenRegularFile when the path leads to something other than a
/// regular file.
inline constexpr int kNotARegularFile = EINVAL;

/// Opens `path` (following links) with `flags` (O_RDONLY, O_RDWR, ...; with
/// O_CREAT a missing file is made, 0666 less the umask) when it is a regular
/// file; -1 otherwise, with errno from the open or kNotARegularFile for a
/// FIFO, a device, a socket or a folder. Whatever `path` leads to, the open
/// never waits and never takes a terminal as the controlling one.
int OpenRegularFile(const char* path, int flags = O_RDONLY);

/// Writes all `length` bytes of `data` to `fd`, going on after a signal;
/// false on an error (errno says which).
bool WriteAll(int fd, const char* data, std::size_t length);

/// Reads `fd` from where it stands to its end through `chunk`: `between()`
/// runs before each read (and again after an interrupted one), `take(bytes,
/// length)` gets each piece and returns false to stop there. False on a read
/// error, with errno from the read.
template <std::size_t N, typename Take, typename Between>
bool ReadChunks(int fd, char (&chunk)[N], Take take, Between between) {
  for (;;) {
    between();
    const ssize_t got = read(fd, chunk, N);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!take(static_cast<const char*>(chunk), static_cast<std::size_t>(got))) {
      return true;
    }
  }
}
