#pragma once

#include <cstddef>

/// Turns the wall's CP437 bytes into what the caller's line takes: on a line
/// that speaks UTF-8 each PC character (0x80 to 0xFF) becomes its Unicode
/// character's UTF-8 form; on a CP437 line the bytes stay as they are, but on
/// telnet every 255 goes twice, since a lone one starts a command. ASCII, and
/// with it every ANSI sequence, always passes unchanged. Pure: no I/O, no
/// state between calls.
class OutputEncoder {
 public:
  /// The most bytes one input byte becomes.
  static constexpr std::size_t kMostPerByte = 3;

  /// How much of the input an Encode took and how much it wrote.
  struct Piece {
    std::size_t taken;
    std::size_t made;
  };

  constexpr OutputEncoder() = default;
  constexpr OutputEncoder(bool utf8, bool telnet)
      : utf8_(utf8), telnet_(telnet) {}

  /// Encodes the longest head of `bytes` whose encoding fits in `room` bytes
  /// at `out`; with room for kMostPerByte it always takes at least one byte.
  /// Any of the `room` bytes may be written; the first `made` are the
  /// encoding.
  Piece Encode(const char* bytes, std::size_t length, char* out,
               std::size_t room) const;

 private:
  bool utf8_ = false;
  bool telnet_ = false;
};
