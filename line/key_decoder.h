#pragma once

#include <cstdint>

#include "text/cp437.h"

/// One key the caller pressed, in the wall's own terms.
struct Key {
  enum Kind : std::uint8_t {
    kNone,       ///< nothing yet, or something that is no key
    kCharacter,  ///< `character` holds a printable CP437 byte
    kEnter,
    kBackspace,
  };
  Kind kind = kNone;
  unsigned char character = 0;
};

/// Turns the bytes a caller's terminal sends into keys, one byte at a time,
/// with no clock and no I/O, so that every oddity of a line can be tested and
/// fuzzed:
/// - on a line that speaks telnet (a socket), telnet commands (IAC with its
///   verb and option, IAC SB ... IAC SE) are consumed; IAC IAC is the byte
///   255; a subnegotiation ends after kSubnegotiationLimit bytes at most. On
///   any other line 255 is a byte like the rest;
/// - in UTF-8 mode the bytes are decoded and each character turned into its
///   CP437 byte; a character with no CP437 form is no key;
/// - CR, LF, CR LF and CR NUL are one Enter each;
/// - 8 and 127 are Backspace;
/// - the escape sequences keys send (CSI and SS3 forms: arrows, Delete,
///   function keys) are consumed whole; a control byte inside one ends it and
///   counts as itself;
/// - other control bytes, and 255 as a character, are no key.
class KeyDecoder {
 public:
  /// At most this many bytes after IAC SB are taken as the subnegotiation;
  /// if its IAC SE has not come by then, the decoder is back to data.
  /// The door asks for no subnegotiation, so only unsolicited ones arrive: a
  /// window size (NAWS) takes 7 bytes with its IAC SE, 11 with every 255
  /// doubled; a terminal type at most 44 (its name is 40 characters at most).
  /// Longer, the IAC SB is more likely a caller on a line that is not telnet
  /// who typed the PC characters 255 and 250, and whose keys must not vanish
  /// until the idle limit.
  static constexpr int kSubnegotiationLimit = 64;

  /// For a line that speaks UTF-8 or CP437, and telnet or not.
  constexpr KeyDecoder(bool utf8, bool telnet) : utf8_(utf8), telnet_(telnet) {}

  /// Takes the next byte from the caller; returns the key it completes.
  Key Feed(unsigned char byte);

  /// Makes the key in progress, if any, yield nothing: the UTF-8 character
  /// whose first bytes came is dropped when the rest comes. What a sequence
  /// already swallows whole (an escape sequence, a telnet command, the LF or
  /// NUL after a CR) stays swallowed as it is; a byte that cuts the
  /// character short is still a key of its own.
  void DropKeyInProgress() { dropCharacter_ = utf8Decoder_.pending(); }

 private:
  enum class Telnet : std::uint8_t { kData, kCommand, kOption, kSub, kSubCommand };
  enum class Escape : std::uint8_t { kNone, kEscape, kCsi, kSs3 };

  Key FromData(unsigned char byte);   // after telnet
  Key FromCp437(unsigned char byte);  // after telnet and UTF-8

  bool utf8_;
  bool telnet_;
  bool dropCharacter_ = false;  // the UTF-8 character in progress yields none
  Telnet command_ = Telnet::kData;
  int subnegotiated_ = 0;  // bytes taken since IAC SB
  Escape escape_ = Escape::kNone;
  bool afterCr_ = false;
  Utf8Decoder utf8Decoder_;
};
