#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "files/file_io.h"

/// Opens the file `name` (then `extension`) in `folder` for reading when it
/// is a regular file; -1 when it is missing or anything else (a FIFO, a
/// device, a folder), so that the run shows or reads nothing of it.
int OpenBoardFile(const char* folder, const char* name,
                  const char* extension = "");

/// Reads the board's screen file `name` in `folder` up to its end-of-file
/// mark (0x1A, which keeps a SAUCE record off the screen), handing each piece
/// to `show(bytes, length)`; `between()` runs before each read, so that a
/// long read still notices a hang-up, and may stop it (ReadChunks). No such
/// file: nothing is shown. Returns 0, or the errno of the open that failed
/// (ENOENT: there is no such file).
template <typename Show, typename Between>
int ShowBoardScreen(const char* folder, const char* name, Show show,
                    Between between) {
  const int fd = OpenBoardFile(folder, name);
  if (fd < 0) return LastError();
  char chunk[4096];
  ReadChunks(
      fd, chunk,
      [&show](const char* bytes, std::size_t length) {
        const void* end = std::memchr(bytes, 0x1A, length);
        if (end == nullptr) {
          show(bytes, length);
          return true;
        }
        show(bytes, static_cast<std::size_t>(static_cast<const char*>(end) -
                                              bytes));
        return false;
      },
      between);
  close(fd);
  return 0;
}
