/*
 * Reads a drop file and decides whether the door can serve the caller it describes. ReadDoor32File
 * takes the file into a bounded buffer, has ParseDoor32 split it into lines and check the fields,
 * then has CheckDoor32Handle compare a socket handle with the descriptors open in this process.
 * The first fault stops the chain and comes back as a Door32Error with its kind and, where they
 * help, a line, a number or an errno. DescribeDoor32Error turns that value into text. ParseDoor32
 * itself works on bytes in memory and touches no file.
 */
#include "board/door32_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "text/printable.h"

namespace {

// The line numbers count from 1, as the messages show them, so the array index is one less.
constexpr int kLines = 11;
constexpr int kCommTypeLine = 1;
constexpr int kHandleLine = 2;
constexpr int kRealNameLine = 6;
constexpr int kAliasLine = 7;
constexpr int kMinutesLine = 9;
constexpr int kNodeLine = 11;

// A piece of someone else's bytes with no null at its end: the length alone bounds it, and it is
// valid only while those bytes are.
struct Span {
  const char* start;
  std::size_t length;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllBlank(Span line) {
  for (std::size_t i = 0; i < line.length; ++i) {
    if (!IsBlank(line.start[i])) return false;
  }
  return true;
}

// A whole number, blanks around it allowed; no more digits than a long long
// holds whatever they are.
bool ReadNumber(Span line, long long& number) {
  const char* p = line.start;
  const char* end = line.start + line.length;
  while (p < end && IsBlank(*p)) ++p;
  while (end > p && IsBlank(end[-1])) --end;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // Eighteen digits reach 10^18 - 1, under a long long's maximum of about 9.2 * 10^18, so the loop
  // below cannot overflow. The sign is already passed and not counted. A blank line or a lone
  // minus stops here with p == end.
  if (p == end || end - p > 18) return false;
  long long value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  number = negative ? -value : value;
  return true;
}

// A name from outside, cleaned to what a caller could have typed.
template <std::size_t N>
void CopyName(Span line, char (&out)[N]) {
  const char* p = line.start;
  const char* end = line.start + line.length;
  while (p < end && IsBlank(*p)) ++p;
  while (end > p && IsBlank(end[-1])) --end;
  CopyPrintable(p, static_cast<std::size_t>(end - p), out, N);
}

Door32Error Fault(Door32Error::Kind kind, int line = 0, long long value = 0) {
  Door32Error error;
  error.kind = kind;
  error.line = line;
  error.value = value;
  return error;
}

}  // namespace

Door32Error ParseDoor32(const char* bytes, std::size_t length, Door32& door) {
  Span lines[kLines] = {};
  int count = 0;
  std::size_t start = 0;
  // A newline ends a line and does not begin another: eleven lines with a final newline count as
  // 11, because start then equals length.
  while (start < length) {
    const void* found = std::memchr(bytes + start, '\n', length - start);
    const std::size_t end =
        found != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes)
            : length;
    Span line{bytes + start, end - start};
    if (line.length > 0 && line.start[line.length - 1] == '\r') --line.length;
    ++count;
    // Eleven lines are kept and a twelfth may follow if it is blank. A thirteenth is refused at
    // once, blank or not, so the count goes no further.
    if (count <= kLines) {
      lines[count - 1] = line;
    } else if (count > kLines + 1 || !AllBlank(line)) {
      return Fault(Door32Error::kExtraLine, count);
    }
    start = end + 1;
  }
  if (count < kLines) return Fault(Door32Error::kTooFewLines, 0, count);

  Door32 read;
  if (!ReadNumber(lines[kCommTypeLine - 1], read.commType)) {
    return Fault(Door32Error::kNotANumber, kCommTypeLine);
  }
  if (!ReadNumber(lines[kHandleLine - 1], read.handle)) {
    return Fault(Door32Error::kNotANumber, kHandleLine);
  }
  if (!ReadNumber(lines[kMinutesLine - 1], read.minutesLeft)) {
    return Fault(Door32Error::kNotANumber, kMinutesLine);
  }
  if (read.commType == 1) {
    return Fault(Door32Error::kSerial, kCommTypeLine, read.commType);
  }
  if (read.commType != Door32::kStdio && read.commType != Door32::kSocket) {
    return Fault(Door32Error::kUnknownComm, kCommTypeLine, read.commType);
  }
  if (read.minutesLeft < 0) {
    return Fault(Door32Error::kNegativeTime, kMinutesLine, read.minutesLeft);
  }
  CopyName(lines[kRealNameLine - 1], read.realName);
  CopyName(lines[kAliasLine - 1], read.alias);
  // Unlike the numbers above, a node that cannot be read or is negative is no fault: it becomes
  // -1.
  if (!ReadNumber(lines[kNodeLine - 1], read.node) || read.node < 0) {
    read.node = -1;
  }
  // Assigned last, so a fault above leaves the caller's door as it was.
  door = read;
  return {};
}

const char* BoardUser(const Door32& door) {
  // The pointer leads into door and lasts no longer than it does. With both names empty the result
  // is an empty string, not null.
  return door.alias[0] != '\0' ? door.alias : door.realName;
}

long long SecondsLeft(const Door32& door) {
  constexpr long long kCap = 1000000000LL;  // nineteen centuries
  // The minutes may have 18 digits, and times 60 those would overflow a long long. Capped at 10^9
  // they give at most 6 * 10^10 seconds.
  return (door.minutesLeft < kCap ? door.minutesLeft : kCap) * 60;
}

Door32Error CheckDoor32Handle(Door32& door) {
  if (door.commType != Door32::kSocket) return {};
  // ENiGMA's boards before its fix of September 2026 write this for every
  // door, stdio ones included: the caller is on stdin and stdout.
  if (door.handle < 0) {
    // Written into the caller's door, so later code sees standard I/O and need not look at the
    // negative handle.
    door.commType = Door32::kStdio;
    return {};
  }
  struct stat status {};
  // The range comes before the cast: 4294967296 cut to 32 bits would be 0, and fstat would then
  // look at standard input.
  if (door.handle > 0x7FFFFFFF ||
      fstat(static_cast<int>(door.handle), &status) != 0) {
    return Fault(Door32Error::kHandleNotOpen, kHandleLine, door.handle);
  }
  if (!S_ISSOCK(status.st_mode)) {
    return Fault(Door32Error::kHandleNotSocket, kHandleLine, door.handle);
  }
  return {};
}

Door32Error ReadDoor32File(const char* path, Door32& door) {
  // Never waits: a FIFO named by mistake cannot hold the door up.
  const int fd = OpenRegularFile(path);
  if (fd < 0 && errno == kNotARegularFile) return Fault(Door32Error::kNotAFile);
  if (fd < 0) {
    Door32Error error = Fault(Door32Error::kUnreadable);
    // errno still belongs to the open, since Fault makes no library call that could change it.
    error.errnum = errno;
    return error;
  }
  // One byte more than allowed tells a file that is too long.
  char bytes[kDoor32MaxBytes + 1];
  std::size_t length = 0;
  char chunk[512];
  const int readError = ReadChunks(
      fd, chunk,
      [&](const char* piece, std::size_t size) {
        // Copies what fits and returns false once the buffer is full. Where size is larger than
        // room, the rest of the chunk is dropped, as one byte too many already settles the matter.
        const std::size_t room = sizeof bytes - length;
        const std::size_t taken = size < room ? size : room;
        std::memcpy(bytes + length, piece, taken);
        length += taken;
        return length < sizeof bytes;
      },
      [] {});
  close(fd);
  if (readError != 0) {
    Door32Error error = Fault(Door32Error::kUnreadable);
    error.errnum = readError;
    return error;
  }
  if (length > kDoor32MaxBytes) return Fault(Door32Error::kTooLong);
  const Door32Error shape = ParseDoor32(bytes, length, door);
  if (shape) return shape;
  // door already holds the parsed fields here, and keeps them even when the handle check returns a
  // fault.
  return CheckDoor32Handle(door);
}

void DescribeDoor32Error(const Door32Error& error, char* out,
                         std::size_t size) {
  static constexpr const char* kServed =
      "the door runs on standard I/O (0) or a telnet socket (2)";
  // Only the kNotANumber text uses this name. ParseDoor32 raises that fault for three lines, so
  // whatever is not the first two is the minutes.
  const char* lineName = error.line == kCommTypeLine ? "comm type"
                         : error.line == kHandleLine ? "comm or socket handle"
                                                     : "minutes left";
  switch (error.kind) {
    case Door32Error::kNone:
      std::snprintf(out, size, "fine");
      return;
    case Door32Error::kUnreadable:
      std::snprintf(out, size, "cannot read it: %s",
                    std::strerror(error.errnum));
      return;
    case Door32Error::kNotAFile:
      std::snprintf(out, size, "not a file");
      return;
    case Door32Error::kTooLong:
      std::snprintf(out, size, "longer than a DOOR32.SYS, over %zu bytes",
                    kDoor32MaxBytes);
      return;
    case Door32Error::kTooFewLines:
      std::snprintf(out, size, "%lld lines where a DOOR32.SYS has %d",
                    error.value, kLines);
      return;
    case Door32Error::kExtraLine:
      if (error.line == kLines + 1) {
        std::snprintf(out, size,
                      "line %d is not blank: a DOOR32.SYS has %d lines",
                      error.line, kLines);
      } else {
        std::snprintf(out, size,
                      "more than %d lines: a DOOR32.SYS has %d, and at most a"
                      " blank one after them",
                      kLines + 1, kLines);
      }
      return;
    case Door32Error::kNotANumber:
      std::snprintf(out, size, "line %d (%s) is not a whole number", error.line,
                    lineName);
      return;
    case Door32Error::kNegativeTime:
      std::snprintf(out, size, "line %d (minutes left) is %lld", error.line,
                    error.value);
      return;
    case Door32Error::kSerial:
      std::snprintf(out, size, "comm type 1 (a serial line) is not served: %s",
                    kServed);
      return;
    case Door32Error::kUnknownComm:
      std::snprintf(out, size, "comm type %lld is unknown: %s", error.value,
                    kServed);
      return;
    case Door32Error::kHandleNotOpen:
      std::snprintf(out, size,
                    "comm type 2, but socket handle %lld on line 2 is not open"
                    " in the door",
                    error.value);
      return;
    case Door32Error::kHandleNotSocket:
      std::snprintf(out, size,
                    "comm type 2, but handle %lld on line 2 is not a socket",
                    error.value);
      return;
  }
  // The switch has no default, so a compiler can warn of a kind without a case. A value outside
  // the cases still gets a text here.
  std::snprintf(out, size, "unreadable");
}
