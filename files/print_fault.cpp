#include "files/print_fault.h"

#include <unistd.h>

#include <cstring>

#include "files/file_io.h"

void PrintFault(const char* subject, const char* what, int errnum) {
  // Pieces, not a format: a subject of any length is never cut.
  const char* pieces[] = {"quipwall: ", subject,
                          what != nullptr ? ": " : "", what != nullptr ? what : "",
                          errnum != 0 ? ": " : "",
                          errnum != 0 ? std::strerror(errnum) : "", "\n"};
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
