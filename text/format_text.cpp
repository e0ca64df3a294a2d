/*
 * Cuts a format at its first placeholder into pointers and lengths, copying nothing, so the pieces
 * last only as long as the caller's strings.
 */
#include "text/format_text.h"

#include <cstring>

FormatPieces SplitFormat(const char* format, const char* value) {
  if (value == nullptr) value = "";
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'c')) continue;
    // "%c" with an empty value sends nothing rather than its terminator.
    const std::size_t valueLength =
        p[1] == 's' ? std::strlen(value) : (value[0] != '\0' ? 1 : 0);
    return {format, static_cast<std::size_t>(p - format), value, valueLength,
            p + 2};
  }
  return {format, std::strlen(format), value, 0, ""};
}
