/*
 * Filters bytes into a terminated string, leaving `out` untouched when `capacity` is 0.
 */
#include "text/printable.h"

std::size_t CopyPrintable(const char* in, std::size_t length, char* out,
                          std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t kept = 0;
  // Room for the terminator is held back: a capacity of 4 keeps 3 bytes.
  for (std::size_t i = 0; i < length && kept + 1 < capacity; ++i) {
    if (IsPrintableByte(static_cast<unsigned char>(in[i]))) out[kept++] = in[i];
  }
  out[kept] = '\0';
  return kept;
}
