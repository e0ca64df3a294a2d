#include "files/board_files.h"

#include <cerrno>
#include <initializer_list>

namespace {

// `folder`/`name``extension` into `path`; false when it does not fit, as
// a cut path would name another file.
bool JoinPath(char (&path)[4096], const char* folder, const char* name,
              const char* extension) {
  std::size_t length = 0;
  for (const char* part : {folder, "/", name, extension}) {
    const std::size_t n = std::strlen(part);
    if (n >= sizeof path - length) return false;
    std::memcpy(path + length, part, n);
    length += n;
  }
  path[length] = '\0';
  return true;
}

}  // namespace

int OpenBoardFile(const char* folder, const char* name,
                  const char* extension) {
  char path[4096];
  if (!JoinPath(path, folder, name, extension)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return OpenRegularFile(path);
}
