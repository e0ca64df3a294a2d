/*
 * Turns numbers into ASCII digits and back in the caller's buffers, without terminators;
 * PutDecimal counts the digits, then PutDecimalDigits fills them in from the right.
 */
#include "text/decimal.h"

std::size_t PutDecimal(std::uint32_t value, char* out) {
  // Starts at 1 so that 0 still gets its digit; 25 leaves 2, then 0, and counts 2.
  std::size_t count = 1;
  for (std::uint32_t rest = value / 10; rest != 0; rest /= 10) ++count;
  PutDecimalDigits(value, count, out);
  return count;
}

void PutDecimalDigits(std::uint32_t value, std::size_t count, char* out) {
  for (std::size_t i = count; i > 0; --i, value /= 10) {
    out[i - 1] = static_cast<char>('0' + value % 10);
  }
}

// On false, `value` keeps what the digits before the bad one made; a `count` of 0 gives true and
// 0.
bool ReadDecimalDigits(const char* text, int count, long long& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}
