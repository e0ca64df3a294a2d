/*
 * Joins a board file's path and opens it, reporting a failed join through errno too.
 */
#include "files/board_files.h"

#include <cerrno>

int OpenBoardFile(const char* folder, const char* name,
                  const char* extension) {
  char path[PATH_MAX];
  const int error = JoinPath(path, folder, name, extension);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return OpenRegularFile(path);
}
