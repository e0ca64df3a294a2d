#pragma once

#include <cstddef>
#include <cstdint>

/// The PC character set the module, its settings file and the screen file
/// speak, and its translation to and from Unicode for terminals that speak
/// UTF-8. Only bytes 0x80 to 0xFF are translated: 0x00 to 0x7F stay ASCII, so
/// ESC, CR, LF and the colour sequences pass as the controls they are.

/// The Unicode character of CP437 byte `byte` (0x80 to 0xFF; below that, the
/// byte itself).
std::uint32_t Cp437ToUnicode(unsigned char byte);

/// The CP437 byte of Unicode character `codePoint`, or -1 when it has none.
/// ASCII maps to itself.
int UnicodeToCp437(std::uint32_t codePoint);

/// Writes `codePoint` as UTF-8 into `out`; returns the number of bytes (1-4).
std::size_t EncodeUtf8(std::uint32_t codePoint, char (&out)[4]);

/// A character's UTF-8 form, ready to copy: `length` (2 or 3) of `bytes`.
struct Utf8Form {
  char bytes[3];
  std::uint8_t length;
};

/// The UTF-8 forms of CP437 bytes 0x80 to 0xFF, in that order, as EncodeUtf8
/// gives them for Cp437ToUnicode: made at compile time, for output that
/// sends every byte of a screen.
const Utf8Form* Cp437HighHalfUtf8();

/// Turns a UTF-8 byte stream into characters, one byte at a time. Malformed
/// input (a stray continuation, an overlong form, a surrogate, a cut
/// sequence) yields kInvalid once and never swallows the byte that follows.
class Utf8Decoder {
 public:
  static constexpr std::int32_t kPending = -1;  ///< needs more bytes
  static constexpr std::int32_t kInvalid = -2;  ///< a malformed sequence

  /// Takes one byte; returns a complete character, kPending or kInvalid.
  /// A byte that breaks off a sequence ends it as kInvalid and is taken
  /// again as the start of the next; call Feed again with it.
  std::int32_t Feed(unsigned char byte);

  /// True when the last Feed broke off a sequence and its byte must be fed
  /// again.
  bool retry() const { return retry_; }

  /// True while a character's first bytes have come and the rest has not.
  bool pending() const { return needed_ > 0; }

 private:
  std::uint32_t codePoint_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must fall in: narrower than
  // 0x80-0xBF right after a lead byte whose sequence could otherwise be
  // overlong, a surrogate or past U+10FFFF.
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
  bool retry_ = false;
};
