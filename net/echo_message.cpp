/*
 * Writes and reads the CR-separated text of echomail messages, and turns packed dates into seconds
 * and back. WriteEchoText formats a post in one call. ReadEchoText splits a text into lines, hands
 * those starting with 0x01 to ReadControl and gathers the results in one EchoText. That EchoText
 * keeps a pointer into the text read, which WholeMsgId follows later, so the text must outlive
 * both calls.
 */
#include "net/echo_message.h"

#include <string.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "text/printable.h"
#include "text/utc_time.h"

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool StartsWith(const char* line, std::size_t length, const char* word) {
  const std::size_t n = std::strlen(word);
  return length >= n && std::memcmp(line, word, n) == 0;
}

// Copies a value, spaces at both ends dropped, cut to `limit`.
std::size_t CopyTrimmed(const char* value, std::size_t length, char* out,
                        std::size_t limit) {
  while (length > 0 && *value == ' ') ++value, --length;
  while (length > 0 && value[length - 1] == ' ') --length;
  // The cut comes after the trim, so leading spaces use up no room, but a cut value may still end
  // in a space. `out` needs `limit` + 1 bytes.
  if (length > limit) length = limit;
  std::memcpy(out, value, length);
  out[length] = '\0';
  return length;
}

// Reads "hhmm", "+hhmm" or "-hhmm".
bool ReadOffset(const char* value, std::size_t length, int& minutes) {
  while (length > 0 && *value == ' ') ++value, --length;
  while (length > 0 && value[length - 1] == ' ') --length;
  int sign = 1;
  if (length > 0 && (*value == '+' || *value == '-')) {
    sign = *value == '-' ? -1 : 1;
    ++value, --length;
  }
  if (length != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
  }
  const int hours = (value[0] - '0') * 10 + (value[1] - '0');
  const int mins = (value[2] - '0') * 10 + (value[3] - '0');
  // Up to 14:59 passes with either sign: "-0530" gives -(5 * 60 + 30) = -330. On any failure
  // `minutes` is left as it was.
  if (hours > 14 || mins > 59) return false;
  minutes = sign * (hours * 60 + mins);
  return true;
}

// The address of the origin line's last "(...)", domain dropped.
bool OriginAddress(const char* line, std::size_t length, FtnAddress& out) {
  while (length > 0 && line[length - 1] == ' ') --length;
  if (length == 0 || line[length - 1] != ')') return false;
  // Ends just past the last '(', so in "The (Best) BBS (21:3/4)" the address starts at "21".
  // Reaching 0 means there was no '('.
  std::size_t open = length - 1;
  while (open > 0 && line[open - 1] != '(') --open;
  if (open == 0) return false;
  const char* start = line + open;
  std::size_t n = length - 1 - open;
  const void* at = std::memchr(start, '@', n);
  if (at != nullptr) {
    n = static_cast<std::size_t>(static_cast<const char*>(at) - start);
  }
  return ParseFtnAddressOfAnyZone(start, n, out);
}

void ReadControl(const char* line, std::size_t length, EchoText& out) {
  if (StartsWith(line, length, "MSGID:")) {
    // Only its printable bytes: the value is kept in the network's state
    // file, a line of tab-separated fields.
    char value[kMsgIdLimit + 1];
    const std::size_t kept =
        CopyTrimmed(line + 6, length - 6, value, kMsgIdLimit);
    CopyPrintable(value, kept, out.msgId, sizeof out.msgId);
    // The address ends at the first space, or at an '@' before it: "2:5020/1@fidonet 1234abcd" is
    // parsed as "2:5020/1". Looking for '@' only within `n` keeps one in the serial from counting
    // as a domain.
    const char* space = std::strchr(out.msgId, ' ');
    std::size_t n = space ? static_cast<std::size_t>(space - out.msgId)
                          : std::strlen(out.msgId);
    const void* at = std::memchr(out.msgId, '@', n);
    if (at != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(at) - out.msgId);
    }
    out.msgIdHasAddress =
        ParseFtnAddressOfAnyZone(out.msgId, n, out.msgIdAddress);
  } else if (StartsWith(line, length, "TZUTC:")) {
    out.hasUtcOffset = ReadOffset(line + 6, length - 6, out.utcOffsetMinutes);
  } else if (StartsWith(line, length, "CHRS:")) {
    char name[16];
    CopyTrimmed(line + 5, length - 5, name, sizeof name - 1);
    // Only the start is compared, because a number may follow the name, as in "UTF-8 4". Any other
    // name leaves `charset` as it was.
    if (strncasecmp(name, "UTF-8", 5) == 0) {
      out.charset = TextCharset::kUtf8;
    } else if (strncasecmp(name, "LATIN-1", 7) == 0 ||
               strncasecmp(name, "ISO-8859-1", 10) == 0) {
      out.charset = TextCharset::kLatin1;
    }
  }
}

}  // namespace

void FormatMsgId(const FtnAddress& address, unsigned long serial,
                 char (&out)[kMsgIdLimit + 1]) {
  char where[kFtnAddressTextLimit + 1];
  FormatFtnAddress(address, where);
  // The mask keeps the serial to 8 digits where `unsigned long` has 64 bits, so the value takes at
  // most 23 + 1 + 8 = 32 characters.
  std::snprintf(out, sizeof out, "%s %08lx", where, serial & 0xFFFFFFFFUL);
}

std::size_t WriteEchoText(const EchoPost& post, char* out,
                          std::size_t capacity) {
  char msgId[kMsgIdLimit + 1];
  FormatMsgId(post.address, post.serial, msgId);
  char where[kFtnAddressTextLimit + 1];
  FormatFtnAddress(post.address, where);
  // Wider than any zone, so that no offset, however wrong, overflows.
  const long long offset = post.utcOffsetMinutes;
  // Hours and minutes come from the magnitude so that the sign is written once: -330 gives "-",
  // 330 / 60 = 05 and 330 % 60 = 30. An offset of 0 or more gets no sign.
  const long long magnitude = offset < 0 ? -offset : offset;
  // Octal escapes end after three digits; a hex `\x01` before "CHRS" would take the C as a digit
  // too. Naming the set here also makes ReadEchoText keep a 0x8D in the line as a character.
  const int n = std::snprintf(
      out, capacity,
      "AREA:%s\r\001MSGID: %s\r\001TZUTC: %s%02lld%02lld\r\001CHRS: CP437 2\r"
      "%s\r\r--- quipwall\r * Origin: %s (%s)\r",
      post.area, msgId, offset < 0 ? "-" : "", magnitude / 60, magnitude % 60,
      post.text, post.origin, where);
  // snprintf returns the length the whole text needs without its NUL, so `n` equal to `capacity`
  // already means the last character was cut.
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) return 0;
  return static_cast<std::size_t>(n);
}

void ReadEchoText(const char* text, std::size_t length, EchoText& out) {
  out = EchoText{};
  char line[kEchoLineLimit];
  bool first = true;
  // 0x8D is a soft CR only in a text that names no character set: in
  // CP437 it is ì, in UTF-8 a byte of a character.
  const bool softCr = memmem(text, length, "\001CHRS:", 6) == nullptr;
  out.softCr = softCr;
  for (std::size_t at = 0; at < length; ++at) {
    // One line, its LF and soft CR bytes dropped, cut to the room there is.
    const std::size_t start = at;
    std::size_t n = 0;
    // Stops at the CR, which the outer `++at` steps over; a last line without a CR is handled the
    // same way. Bytes beyond the room in `line` are still passed over, so the next line starts in
    // the right place.
    for (; at < length && text[at] != '\r'; ++at) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c != '\n' && (c != 0x8D || !softCr) && n < sizeof line) {
        line[n++] = static_cast<char>(c);
      }
    }
    // Even an empty first line uses up this chance. An "AREA:" further down is ordinary text and
    // does not make the message echomail.
    if (first) {
      first = false;
      if (StartsWith(line, n, "AREA:")) {
        out.echomail = true;
        CopyTrimmed(line + 5, n - 5, out.area, sizeof out.area - 1);
        continue;
      }
    }
    if (n > 0 && line[0] == '\001') {
      ReadControl(line + 1, n - 1, out);
      // Notes where the raw line lies, LF and soft CR bytes included, since `line` may be cut and
      // is overwritten by the next one. A later MSGID replaces an earlier one.
      if (StartsWith(line + 1, n - 1, "MSGID:")) {
        out.msgIdLine = text + start;
        out.msgIdLineLength = at - start;
      }
    } else if (StartsWith(line, n, " * Origin:")) {
      out.hasOrigin = OriginAddress(line, n, out.originAddress);
    } else if (StartsWith(line, n, "SEEN-BY:") ||
               (StartsWith(line, n, "---") && (n == 3 || line[3] == ' '))) {
    } else if (!out.hasFirstLine && n > 0) {
      // Tear and SEEN-BY lines end in the empty branch above, so they never get here; "----" is no
      // tear line and does. The copy fits because `line` and `firstLine` have the same size. No
      // NUL is added, so readers need `firstLineLength`.
      out.hasFirstLine = true;
      std::memcpy(out.firstLine, line, n);
      out.firstLineLength = n;
    }
  }
}

std::size_t WholeMsgId(const EchoText& text, char* out) {
  if (text.msgIdLine == nullptr) return 0;
  // The line as ReadEchoText reads it, never cut.
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.msgIdLineLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(text.msgIdLine[i]);
    if (c != '\n' && (c != 0x8D || !text.softCr)) out[n++] = static_cast<char>(c);
  }
  // Seven bytes, 0x01 included. The prefix is at the front only once LFs are dropped: after a CR
  // LF, the raw line begins with the LF.
  constexpr std::size_t kPrefix = sizeof "\001MSGID:" - 1;
  if (n < kPrefix) return 0;
  std::size_t from = kPrefix, to = n;
  while (from < to && out[from] == ' ') ++from;
  while (to > from && out[to - 1] == ' ') --to;
  // The ranges may overlap, which memcpy does not allow.
  std::memmove(out, out + from, to - from);
  return CopyPrintable(out, to - from, out, to - from + 1);
}

bool ReadPackedDate(const char* date, long long& seconds) {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  char weekday[4] = {};
  int used = 0;
  // `%n` is not counted, so a full match returns 6. A space in the format takes any run of spaces,
  // including the two before the hour. A leading weekday fails at the first `%2d`, which leads to
  // the second form.
  if (std::sscanf(date, "%2d %3s %2d %2d:%2d:%2d%n", &day, month, &year, &hour,
                  &minute, &second, &used) == 6) {
  } else if (std::sscanf(date, "%3s %2d %3s %2d %2d:%2d%n", weekday, &day,
                         month, &year, &hour, &minute, &used) == 6) {
    second = 0;
  } else {
    return false;
  }
  int m = -1;
  for (int i = 0; i < 12; ++i) {
    if (strcasecmp(month, kMonths[i]) == 0) m = i;
  }
  if (m < 0 || day < 1 || day > 31 || year < 0 || year > 99 || hour > 23 ||
      minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
    return false;
  }
  char utc[64];
  // The ranges checked above keep each field at its fixed width. Day 31 passes for every month, so
  // ParseUtcTime has to refuse "31 Feb". Year 80 becomes 1980, 79 becomes 2079.
  std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                year >= 80 ? 1900 + year : 2000 + year, m + 1, day, hour,
                minute, second);
  return ParseUtcTime(utc, kUtcTimeLength, seconds);
}

void FormatPackedDate(long long seconds, char (&out)[20]) {
  char utc[kUtcTimeLength + 1];
  FormatUtcTime(seconds, utc);
  // The parts are picked by position: "2026-12-24T04:05:06Z" has its month at 5, day at 8, short
  // year at 2 and time at 11. The result, "24 Dec 26  04:05:06", is 19 characters and fills `out`
  // with its NUL.
  const int month = (utc[5] - '0') * 10 + (utc[6] - '0');
  std::snprintf(out, sizeof out, "%.2s %s %.2s  %.8s", utc + 8,
                kMonths[month - 1], utc + 2, utc + 11);
}
