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
constexpr std::size_t kNodeDigits = 15;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, for
// years from 1970 on: March-based years put the leap day last.
long long DaysFromCivil(long long year, int month, int day) {
  if (month <= 2) --year;
  const long long era = year / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, long long& year, int& month, int& day) {
  days += 719468;
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int DaysInMonth(long long year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The `count` digits at `text` as a number; false when one is no digit.
bool Digits(const char* text, int count, long long& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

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
  return Digits(field.start, static_cast<int>(field.length), node);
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

void FormatUtcTime(long long seconds, char (&out)[kUtcTimeLength + 1]) {
  if (seconds < 0) seconds = 0;
  if (seconds > kLastUtcSecond) seconds = kLastUtcSecond;
  long long year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(seconds / 86400, year, month, day);
  const long long second = seconds % 86400;
  std::memcpy(out, "0000-00-00T00:00:00Z", sizeof out);
  PutDecimalDigits(year, 4, out);
  PutDecimalDigits(month, 2, out + 5);
  PutDecimalDigits(day, 2, out + 8);
  PutDecimalDigits(second / 3600, 2, out + 11);
  PutDecimalDigits(second / 60 % 60, 2, out + 14);
  PutDecimalDigits(second % 60, 2, out + 17);
}

bool ParseUtcTime(const char* text, std::size_t length, long long& seconds) {
  if (length != kUtcTimeLength || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return false;
  }
  long long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 4, year) || !Digits(text + 5, 2, month) ||
      !Digits(text + 8, 2, day) || !Digits(text + 11, 2, hour) ||
      !Digits(text + 14, 2, minute) || !Digits(text + 17, 2, second)) {
    return false;
  }
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, static_cast<int>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  seconds =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) *
          86400 +
      hour * 3600 + minute * 60 + second;
  return true;
}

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
  if (line.kind == LogLine::kNet) {
    // The origin's address in the node's place, the posted time in the
    // user's.
    if (!IsAddress({line.origin, std::strlen(line.origin)})) {
      std::strcpy(node, "-");
    } else {
      std::snprintf(node, sizeof node, "%s", line.origin);
    }
    char posted[kUtcTimeLength + 1];
    FormatUtcTime(line.posted, posted);
    std::memcpy(user, posted, sizeof posted);
  }
  int n = std::snprintf(out, sizeof out, "%s\t%s\t%s\t%s\t%s\t%s", time,
                        KindWord(line.kind), node, user, handle, text);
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
  } else if (!Is(fields[1], kAddWord)) {
    return false;
  }
  if (count == kMostFields && kind != LogLine::kRemove) return false;
  long long node = -1;
  long long posted = 0;
  if (kind == LogLine::kNet) {
    if (!(Is(fields[2], "-") || IsAddress(fields[2])) ||
        !ParseUtcTime(fields[3].start, fields[3].length, posted)) {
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
      !IsTextField(fields[5], LogLine::kFieldLimit)) {
    return false;
  }
  // Only a line read whole is written into `line`: the flood limit reads
  // every line of the last minutes.
  line.time = time;
  line.kind = kind;
  line.node = node;
  PutField(fields[4], line.handle);
  PutField(fields[5], line.text);
  line.copyTime = copyTime;
  std::memcpy(line.copyUser, copyUser, sizeof copyUser);
  if (kind == LogLine::kNet) {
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
