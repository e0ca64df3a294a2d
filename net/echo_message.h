#pragma once

#include <cstddef>

#include "net/ftn_address.h"

/// The longest MSGID value kept ("21:1/100.1 0000002a" and more).
inline constexpr std::size_t kMsgIdLimit = 80;

/// The longest line of a message's text read; the rest of it is dropped.
inline constexpr std::size_t kEchoLineLimit = 1024;

/// What the wall writes in one echomail message's text.
struct EchoPost {
  const char* area = "";     ///< the echo's tag
  FtnAddress address;        ///< the wall's own
  unsigned long serial = 0;  ///< the MSGID's serial
  int utcOffsetMinutes = 0;  ///< of the message's date; west is negative
  const char* text = "";     ///< the line, CP437
  const char* origin = "";   ///< the origin line's text
};

/// Writes the MSGID value of `post`: its address and the serial in 8 hex
/// digits.
void FormatMsgId(const FtnAddress& address, unsigned long serial,
                 char (&out)[kMsgIdLimit + 1]);

/// Writes the text of `post`'s message into `out` (room for `capacity`):
/// `AREA:`, MSGID, TZUTC and CHRS control lines, the line itself, a tear
/// line and an origin line, each ended by CR. Returns the length; 0 when
/// it does not fit.
std::size_t WriteEchoText(const EchoPost& post, char* out,
                          std::size_t capacity);

/// The character set a message's CHRS names.
enum class TextCharset : unsigned char { kCp437, kUtf8, kLatin1 };

/// What the wall reads from one message's text.
struct EchoText {
  bool echomail = false;             ///< its first line is `AREA:`
  char area[64] = {};                ///< the tag, as written (cut to 63)
  char msgId[kMsgIdLimit + 1] = {};  ///< empty when it has none
  bool msgIdHasAddress = false;      ///< its address could be read
  /// The MSGID's address, domain dropped; zone 0 where it names none.
  FtnAddress msgIdAddress;
  bool hasOrigin = false;            ///< an origin line with an address
  /// From the origin line's last parentheses; zone 0 where it names none.
  FtnAddress originAddress;
  bool hasUtcOffset = false;  ///< a TZUTC line that could be read
  int utcOffsetMinutes = 0;   ///< TZUTC, with or without a `+`
  TextCharset charset = TextCharset::kCp437;  ///< by CHRS; CP437 without
  bool hasFirstLine = false;                  ///< a line of text was found
  char firstLine[kEchoLineLimit];             ///< the first line of text, no CR
  std::size_t firstLineLength = 0;            ///< its length
  /// The MSGID's whole line in the text read (not cut, not terminated),
  /// for WholeMsgId; null when it has none.
  const char* msgIdLine = nullptr;
  std::size_t msgIdLineLength = 0;
  bool softCr = true;  ///< 0x8D was read as a soft CR: no CHRS named a set
};

/// Reads a message's text: lines end in CR, LF is ignored, and so is 0x8D
/// (a soft CR) where no CHRS line names the text's character set (in one
/// that does, it is a character, or a byte of one); lines starting with
/// 0x01 are control lines. The first text
/// line is the first that is neither empty, `AREA:`, a control line, a
/// tear line, an origin line nor `SEEN-BY:`.
void ReadEchoText(const char* text, std::size_t length, EchoText& out);

/// The MSGID's value of `text` as `msgId` holds it (spaces at its ends and
/// bytes that are not printable dropped) but whole, however long: two
/// MSGIDs alike in their first kMsgIdLimit bytes are still two. Written
/// into `out` (room for the line's length, at most the text's); returns
/// its length, 0 without a MSGID. Valid while the text read is.
std::size_t WholeMsgId(const EchoText& text, char* out);

/// Reads a packed message's date, "DD Mon YY  HH:MM:SS" (or the older
/// "Www DD Mon YY HH:MM"), into seconds since 1970 as if it were UTC; years
/// 80 to 99 are 19xx, the rest 20xx. False when it is no such date.
bool ReadPackedDate(const char* date, long long& seconds);

/// Writes `seconds` as "DD Mon YY  HH:MM:SS".
void FormatPackedDate(long long seconds, char (&out)[20]);
