#pragma once

#include <cstddef>

/// True for a byte a caller can type into the wall: ASCII from the space to
/// '~' and CP437 from 0x80 to 0xFE. Never a control byte, DEL or 255, which
/// would drive a caller's terminal or break a line of a file.
inline bool IsPrintableByte(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

/// Copies the printable bytes of the `length` bytes at `in` into `out`,
/// dropping every other byte, until `capacity - 1` are copied; terminates
/// `out` and returns its length. For text from outside that ends up where
/// typed text does.
std::size_t CopyPrintable(const char* in, std::size_t length, char* out,
                          std::size_t capacity);
