#include "files/log_line.h"

#include <cstdio>
#include <cstring>

#include "text/decimal.h"
#include "text/printable.h"

namespace {

constexpr char kSeparator = '\t';
constexpr const char* kAddWord = "add";
constexpr const char* kRemoveWord = "remove";
constexpr const char* kSeenWord = "seen";
constexpr const char* kNetWord = "net";
constexpr const char* kBadWord = "bad";
constexpr std::size_t kNodeDigits = 15;

struct Field {
  const char* start;
  std::size_t length;
};

// A handle, text or user as written: printable bytes only, at most `limit`.
bool IsTextField(Field field, std::size_t limit) {
  if (field.length > limit) return false;
  for (std::size_t i = 0; i < field.length; ++i) {
    if (!IsPrintableByte(static_cast<unsigned char>(field.start[i]))) {
      return false;
    }
  }
  return true;
}

void PutField(Field field, char* out) {
  std::memcpy(out, field.start, field.length);
  out[field.length] = '\0';
}

bool Is(Field field, const char* word) {
  return field.length == std::strlen(word) &&
         std::memcmp(field.start, word, field.length) == 0;
}

// "-" or a number as FormatLogLine writes it: no sign, no leading zero.
bool ReadNode(Field field, long long& node) {
  if (Is(field, "-")) {
    node = -1;
    return true;
  }
  if (field.length == 0 || field.length > kNodeDigits ||
      (field.length > 1 && field.start[0] == '0')) {
    return false;
  }
  return ReadDecimalDigits(field.start, static_cast<int>(field.length), node);
}

// True for a field of dashes alone, "-" included.
bool AllDashes(const char* text, std::size_t length) {
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '-') return false;
  }
  return true;
}

// Writes `user` as the log's user field into `out`: cleaned and cut, "-"
// for none, and one dash more for a name of dashes alone, which "-" would
// take for none.
void WriteUser(const char* user, char (&out)[LogLine::kUserLimit + 2]) {
  const std::size_t length =
      CopyPrintable(user, std::strlen(user), out, LogLine::kUserLimit + 1);
  if (AllDashes(out, length)) {
    out[length] = '-';
    out[length + 1] = '\0';
  } else if (length == 0) {
    std::strcpy(out, "-");
  }
}

// Reads a user field as WriteUser writes it.
bool ReadUser(Field field, char (&user)[LogLine::kUserLimit + 1]) {
  const bool dashes = AllDashes(field.start, field.length);
  if (field.length == 0 ||
      !IsTextField(field, LogLine::kUserLimit + (dashes ? 1 : 0))) {
    return false;
  }
  if (dashes) --field.length;  // "-" is none: the name has one dash less
  PutField(field, user);
  return true;
}

const char* KindWord(LogLine::Kind kind) {
  switch (kind) {
    case LogLine::kRemove:
      return kRemoveWord;
    case LogLine::kSeen:
      return kSeenWord;
    case LogLine::kNet:
      return kNetWord;
    case LogLine::kBad:
      return kBadWord;
    case LogLine::kAdd:
      break;
  }
  return kAddWord;
}

// An FTN address as the log writes one: digits, ':', '/' and '.', the
// first a digit; the network checked it before.
bool IsAddress(Field field) {
  if (field.length == 0 || field.length > LogLine::kOriginLimit ||
      field.start[0] < '0' || field.start[0] > '9') {
    return false;
  }
  for (std::size_t i = 0; i < field.length; ++i) {
    const char c = field.start[i];
    if ((c < '0' || c > '9') && c != ':' && c != '/' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::size_t FormatLogLine(const LogLine& line, char (&out)[kLogLineCapacity]) {
  char time[kUtcTimeLength + 1];
  FormatUtcTime(line.time, time);
  char node[LogLine::kOriginLimit + 1] = "-";
  if (line.node >= 0 && line.node < 1000000000000000LL) {
    std::snprintf(node, sizeof node, "%lld", line.node);
  }
  char user[LogLine::kUserLimit + 2];
  char handle[LogLine::kFieldLimit + 1];
  char text[LogLine::kFieldLimit + 1];
  WriteUser(line.user, user);
  CopyPrintable(line.handle, std::strlen(line.handle), handle, sizeof handle);
  CopyPrintable(line.text, std::strlen(line.text), text, sizeof text);
  char reason[LogLine::kReasonLimit + 1];
  const char* last = text;
  if (line.kind == LogLine::kNet || line.kind == LogLine::kBad) {
    // The origin's address in the node's place; the posted time in the
    // user's, or none for a file set aside, whose reason is the text.
    if (!IsAddress({line.origin, std::strlen(line.origin)})) {
      std::strcpy(node, "-");
    } else {
      std::snprintf(node, sizeof node, "%s", line.origin);
    }
    if (line.kind == LogLine::kNet) {
      char posted[kUtcTimeLength + 1];
      FormatUtcTime(line.posted, posted);
      std::memcpy(user, posted, sizeof posted);
    } else {
      std::strcpy(user, "-");
      CopyPrintable(line.reason, std::strlen(line.reason), reason,
                    sizeof reason);
      last = reason;
    }
  }
  int n = std::snprintf(out, sizeof out, "%s\t%s\t%s\t%s\t%s\t%s", time,
                        KindWord(line.kind), node, user, handle, last);
  if (n >= 0 && line.kind == LogLine::kRemove && line.copyTime >= 0) {
    char copyTime[kUtcTimeLength + 1];
    FormatUtcTime(line.copyTime, copyTime);
    WriteUser(line.copyUser, user);
    n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n),
                       "\t%s\t%s", copyTime, user);
  }
  if (n < 0) return 0;
  out[n++] = '\n';
  out[n] = '\0';
  return static_cast<std::size_t>(n);
}

bool ParseLogLine(const char* bytes, std::size_t length, LogLine& line) {
  if (length > 0 && bytes[length - 1] == '\r') --length;
  // Six fields, or eight for a removal that names its copy: each field but
  // the last ends at one tab.
  constexpr int kMostFields = 8;
  Field fields[kMostFields] = {};
  const char* const end = bytes + length;
  const char* start = bytes;
  int count = 0;
  while (count < kMostFields) {
    const auto* tab = static_cast<const char*>(
        std::memchr(start, kSeparator, static_cast<std::size_t>(end - start)));
    const char* const stop = tab == nullptr ? end : tab;
    fields[count++] = {start, static_cast<std::size_t>(stop - start)};
    if (tab == nullptr) break;
    start = stop + 1;
  }
  if (count != 6 && count != kMostFields) return false;
  if (fields[count - 1].start + fields[count - 1].length != end) {
    return false;  // more than eight
  }

  long long time = 0;
  if (!ParseUtcTime(fields[0].start, fields[0].length, time)) return false;
  LogLine::Kind kind = LogLine::kAdd;
  if (Is(fields[1], kRemoveWord)) {
    kind = LogLine::kRemove;
  } else if (Is(fields[1], kSeenWord)) {
    kind = LogLine::kSeen;
  } else if (Is(fields[1], kNetWord)) {
    kind = LogLine::kNet;
  } else if (Is(fields[1], kBadWord)) {
    kind = LogLine::kBad;
  } else if (!Is(fields[1], kAddWord)) {
    return false;
  }
  if (count == kMostFields && kind != LogLine::kRemove) return false;
  long long node = -1;
  long long posted = 0;
  if (kind == LogLine::kNet || kind == LogLine::kBad) {
    if (!(Is(fields[2], "-") || IsAddress(fields[2]))) return false;
    if (kind == LogLine::kBad ? !Is(fields[3], "-")
                              : !ParseUtcTime(fields[3].start,
                                              fields[3].length, posted)) {
      return false;
    }
  } else if (!ReadNode(fields[2], node)) {
    return false;
  }
  long long copyTime = -1;
  if (count == kMostFields &&
      !ParseUtcTime(fields[6].start, fields[6].length, copyTime)) {
    return false;
  }
  // A missing user is written as "-"; an empty field is never written.
  char user[LogLine::kUserLimit + 1];
  char copyUser[LogLine::kUserLimit + 1] = {};
  if (!ReadUser(fields[3], user) ||
      (count == kMostFields && !ReadUser(fields[7], copyUser)) ||
      !IsTextField(fields[4], LogLine::kFieldLimit) ||
      !IsTextField(fields[5], kind == LogLine::kBad ? LogLine::kReasonLimit
                                                    : LogLine::kFieldLimit)) {
    return false;
  }
  // Only a line read whole is written into `line`: the flood limit reads
  // every line of the last minutes.
  line.time = time;
  line.kind = kind;
  line.node = node;
  PutField(fields[4], line.handle);
  if (kind == LogLine::kBad) {
    line.text[0] = '\0';
    PutField(fields[5], line.reason);
  } else {
    line.reason[0] = '\0';
    PutField(fields[5], line.text);
  }
  line.copyTime = copyTime;
  std::memcpy(line.copyUser, copyUser, sizeof copyUser);
  if (kind == LogLine::kNet || kind == LogLine::kBad) {
    line.user[0] = '\0';
    line.posted = posted;
    if (Is(fields[2], "-")) {
      line.origin[0] = '\0';
    } else {
      PutField(fields[2], line.origin);
    }
    return true;
  }
  std::memcpy(line.user, user, sizeof user);
  return true;
}

bool LogBatch::Add(const LogLine& line) {
  if (length + kLogLineCapacity > sizeof bytes) return false;
  char formatted[kLogLineCapacity];
  const std::size_t n = FormatLogLine(line, formatted);
  std::memcpy(bytes + length, formatted, n);
  length += n;
  return true;
}
