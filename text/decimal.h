#pragma once

#include <cstddef>
#include <cstdint>

/// Room for any value PutDecimal writes.
inline constexpr std::size_t kMostDecimalDigits = 10;

/// Writes `value` in decimal at `out`, with no terminator; returns the
/// number of digits. For the numbers a screen or a key is made of, where
/// snprintf would cost more than all the rest of the line.
std::size_t PutDecimal(std::uint32_t value, char* out);

/// Writes the last `count` decimal digits of `value` at `out`, zeros in
/// front, with no terminator: a field of fixed width, such as a date's.
void PutDecimalDigits(std::uint32_t value, std::size_t count, char* out);

/// Reads the `count` decimal digits at `text` into `value`; false when one
/// of them is no digit.
bool ReadDecimalDigits(const char* text, int count, long long& value);
