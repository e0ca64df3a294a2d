#include "files/print_fault.h"

#include <unistd.h>

#include <cstring>

#include "files/file_io.h"

namespace {

// What the door's files mean by an errno, where the system's words would
// mislead a sysop.
const char* Reason(int errnum) {
  switch (errnum) {
    case kNotARegularFile:
      return "not a regular file";
    case EWOULDBLOCK:
      return "its lock is held by another process, and no save completed "
             "while this one waited";
    case EMLINK:
      return "it has a second name (a hard link), which a save would cut off";
    default:
      return std::strerror(errnum);
  }
}

}  // namespace

void PrintFault(const char* subject, const char* what, int errnum) {
  // Pieces, not a format: a subject of any length is never cut.
  const char* pieces[] = {"quipwall: ", subject,
                          what != nullptr ? ": " : "", what != nullptr ? what : "",
                          errnum != 0 ? ": " : "",
                          errnum != 0 ? Reason(errnum) : "", "\n"};
  char line[4096 + 256];
  std::size_t length = 0;
  for (const char* piece : pieces) {
    const std::size_t n = std::strlen(piece);
    const std::size_t room = sizeof line - 1 - length;  // the LF's room kept
    const std::size_t kept = n < room ? n : room;
    std::memcpy(line + length, piece, kept);
    length += kept;
  }
  if (line[length - 1] != '\n') line[length++] = '\n';
  WriteAll(STDERR_FILENO, line, length);
}
