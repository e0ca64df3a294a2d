#include "files/board_files.h"

#include <cstdio>

int OpenBoardFile(const char* folder, const char* name,
                  const char* extension) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s%s", folder, name, extension);
  return OpenRegularFile(path);
}

