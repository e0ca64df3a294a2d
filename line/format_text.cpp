/*
 * Splits a format at its first %s or %c without interpreting the value, and writes unsigned
 * decimals with no terminating null.
 */
#include "line/format_text.h"

#include <cstring>

FormatPieces SplitFormat(const char* format, const char* value) {
  if (value == nullptr) value = "";
  for (const char* p = format; *p != '\0'; ++p) {
    // After a final '%', p[1] is the terminator, so this read stays inside the string.
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'c')) continue;
    const std::size_t valueLength =
        p[1] == 's' ? std::strlen(value) : (value[0] != '\0' ? 1 : 0);
    return {format, static_cast<std::size_t>(p - format), value, valueLength,
            p + 2};
  }
  return {format, std::strlen(format), value, 0, ""};
}

std::size_t PutDecimal(std::uint32_t value, char* out) {
  char reversed[kMostDecimalDigits];
  std::size_t count = 0;
  // The body runs before the test so that 0 still gives one digit.
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}
