#include "net/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/publish_file.h"
#include "net/seen_id.h"
#include "text/printable.h"
#include "wall/settings_table.h"

namespace {

// The longest line read; a longer one is damage, as the state never writes
// one.
constexpr std::size_t kLineLimit = 512;

// Splits `line` at tabs into `fields`, terminating each; returns how many
// there are, or `count` + 1 for more than `count`.
int Split(char* line, char** fields, int count) {
  int n = 0;
  fields[n++] = line;
  for (char* p = line; *p != '\0'; ++p) {
    if (*p != '\t') continue;
    if (n == count) return count + 1;
    *p = '\0';
    fields[n++] = p + 1;
  }
  return n;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One to `digits` hex digits, as the state writes them.
bool Hex(const char* text, int digits, unsigned long long& value) {
  value = 0;
  int n = 0;
  for (; text[n] != '\0'; ++n) {
    const int digit = HexValue(text[n]);
    if (digit < 0 || n == digits) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return n > 0;
}

// A decimal number from `low` to `high`, as the state writes it.
bool Decimal(const char* text, long long low, long long high,
             long long& value) {
  const bool negative = *text == '-';
  const char* p = negative ? text + 1 : text;
  value = 0;
  int n = 0;
  for (; p[n] != '\0'; ++n) {
    if (p[n] < '0' || p[n] > '9' || n == 18) return false;
    value = value * 10 + (p[n] - '0');
  }
  if (n == 0 || (n > 1 && p[0] == '0')) return false;
  if (negative) value = -value;
  return value >= low && value <= high;
}

// A handle, text or MSGID of printable bytes, at most `limit` of them.
bool Field(const char* in, char* out, std::size_t limit, bool mayBeEmpty) {
  const std::size_t length = std::strlen(in);
  if (length > limit || (length == 0 && !mayBeEmpty)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsPrintableByte(static_cast<unsigned char>(in[i]))) return false;
  }
  std::memcpy(out, in, length + 1);
  return true;
}

// A record's tag, "seconds.nanoseconds.pid", or "-" for none.
bool Tag(const char* text, RecordTag& tag) {
  tag = RecordTag{};
  if (std::strcmp(text, "-") == 0) return true;
  char copy[64];
  if (std::strlen(text) >= sizeof copy) return false;
  std::strcpy(copy, text);
  char* parts[3];
  int n = 0;
  parts[n++] = copy;
  for (char* p = copy; *p != '\0'; ++p) {
    if (*p != '.') continue;
    if (n == 3) return false;
    *p = '\0';
    parts[n++] = p + 1;
  }
  long long time = 0, nanoseconds = 0, pid = 0;
  if (n != 3 || !Decimal(parts[0], 0, 999999999999LL, time) ||
      !Decimal(parts[1], 0, 999999999, nanoseconds) ||
      !Decimal(parts[2], 1, 9999999999LL, pid)) {
    return false;
  }
  tag = {time, static_cast<long>(nanoseconds), static_cast<long>(pid)};
  return true;
}

// A time read back: within the state's bounds, and never ahead of `now` by
// more than a line from the network may be.
bool Time(const char* text, long long now, long long& time) {
  if (!Decimal(text, kEarliestTime, kLatestTime, time)) return false;
  if (time > now + kAheadSeconds) time = now;
  return true;
}

// Reads one line into `state`; null, or what is wrong with it.
const char* ReadLine(char* line, long long now, NetState& s, bool& serialRead) {
  if (line[0] == '\0' || line[0] == ';') return nullptr;
  char* f[8];
  const int n = Split(line, f, 7);
  unsigned long long hex = 0;
  long long number = 0;
  if (std::strcmp(f[0], "serial") == 0) {
    if (n != 2 || !Hex(f[1], 8, hex)) return "the serial is no 32-bit number";
    if (serialRead) return "a second serial";
    serialRead = true;
    s.serial = static_cast<unsigned long>(hex);
    return nullptr;
  }
  if (std::strcmp(f[0], "row") == 0) {
    // Time, seen id, when its post was sent ("-": not), MSGID, handle, text;
    // the forms before had no sent time, and before that no seen id.
    if (n != 7 && n != 6 && n != 5) return "a row of the wrong length";
    if (s.rowCount == kWallSize) return "more rows than a wall has";
    RankedLine row;
    if (!Time(f[1], now, row.time)) return "a row's time is out of bounds";
    const int at = n - 3;
    if (n >= 6) {
      if (!Hex(f[2], 16, hex)) return "a row's seen id is no 64-bit number";
      row.seenId = hex;
    }
    if (n == 7 && std::strcmp(f[3], "-") != 0 && !Time(f[3], now, row.sent)) {
      return "a row's sent time is out of bounds";
    }
    if (!Field(f[at], row.msgId, kMsgIdLimit, true)) return "a row's MSGID";
    if (!Field(f[at + 1], row.entry.name, kNameLimit, false) ||
        !Field(f[at + 2], row.entry.text, kTextLimit, false)) {
      return "a row's handle or text";
    }
    if (n == 5 && row.msgId[0] != '\0') row.seenId = SeenIdOfMsgId(row.msgId);
    s.rows[s.rowCount++] = row;
    return nullptr;
  }
  if (std::strcmp(f[0], "post") == 0) {
    // The form before posts came from records: no record's tag.
    if (n != 7 && n != 6) return "a post of the wrong length";
    if (s.postCount == kPendingLimit) return "more posts than are kept";
    PendingPost post{};
    if (!Hex(f[1], 8, hex)) return "a post's serial is no 32-bit number";
    post.serial = static_cast<unsigned long>(hex);
    if (!Time(f[2], now, post.time)) return "a post's time is out of bounds";
    if (!Decimal(f[3], -(24 * 60 - 1), 24 * 60 - 1, number)) {
      return "a post's UTC offset is more than a day";
    }
    post.utcOffsetMinutes = static_cast<int>(number);
    const int at = n == 7 ? 5 : 4;
    if (n == 7 && !Tag(f[4], post.record)) return "a post's record";
    if (!Field(f[at], post.entry.name, kNameLimit, false) ||
        !Field(f[at + 1], post.entry.text, kTextLimit, false)) {
      return "a post's handle or text";
    }
    s.posts[s.postCount++] = post;
    return nullptr;
  }
  return "no line of the state";
}

// The longest lines the state is written in, whatever its strings hold.
constexpr std::size_t kLongestRow =
    sizeof "row\t-9223372036854775808\tffffffffffffffff\t-9223372036854775808"
           "\t\t\t\n" +
    kMsgIdLimit + kNameLimit + kTextLimit;
constexpr std::size_t kLongestPost =
    sizeof "post\tffffffff\t-9223372036854775808\t-2147483648\t\t\t\n" +
    sizeof "999999999999.999999999.9999999999" + kNameLimit + kTextLimit;
constexpr char kStateHeader[] =
    "; quipwall's network state: the last MSGID serial, the wall's lines\n"
    "; in the network's order, and lines still to post. Not for editing.\n";
static_assert(sizeof kStateHeader + 40 + kWallSize * kLongestRow +
                      kPendingLimit * kLongestPost <=
                  kNetStateFileLimit,
              "a full state fits the file's limit");
static_assert(kLongestRow < kLineLimit && kLongestPost < kLineLimit,
              "every line the state writes is read back");

}  // namespace

int ReadNetState(const char* bytes, std::size_t length, long long now,
                 NetState& state, StateDamage& damage) {
  state.serial = 0;
  state.rowCount = 0;
  state.postCount = 0;
  damage = StateDamage{};
  bool serialRead = false;
  char line[kLineLimit];
  int number = 0;
  for (std::size_t at = 0; at < length;) {
    ++number;
    std::size_t n = 0;
    bool whole = true;  // no NUL, and not cut
    for (; at < length && bytes[at] != '\n'; ++at) {
      if (bytes[at] == '\0' || n + 1 == sizeof line) {
        whole = false;
      } else {
        line[n++] = bytes[at];
      }
    }
    ++at;
    line[n] = '\0';
    const char* what = whole ? ReadLine(line, now, state, serialRead)
                             : "a line too long, or holding a NUL";
    if (what != nullptr && damage.line == 0) {
      damage.line = number;
      std::snprintf(damage.what, sizeof damage.what, "%s", what);
    }
  }
  return damage.line == 0 ? 0 : kStateDamaged;
}

std::size_t FormatNetState(const NetState& s, char (&out)[kNetStateFileLimit]) {
  std::size_t at = 0;
  const auto add = [&out, &at](const char* format, auto... values) {
    const int n = std::snprintf(out + at, sizeof out - at, format, values...);
    if (n > 0) at = std::min(at + static_cast<std::size_t>(n), sizeof out - 1);
  };
  const int name = kNameLimit, text = kTextLimit, id = kMsgIdLimit;
  add("%s", kStateHeader);
  add("serial\t%08lx\n", s.serial & 0xFFFFFFFFUL);
  for (int i = 0; i < s.rowCount; ++i) {
    const RankedLine& r = s.rows[i];
    char sent[24] = "-";
    if (r.sent > 0) std::snprintf(sent, sizeof sent, "%lld", r.sent);
    add("row\t%lld\t%016llx\t%s\t%.*s\t%.*s\t%.*s\n", r.time,
        static_cast<unsigned long long>(r.seenId), sent, id, r.msgId, name,
        r.entry.name, text, r.entry.text);
  }
  for (int i = 0; i < s.postCount; ++i) {
    const PendingPost& p = s.posts[i];
    char tag[48] = "-";
    if (p.record.pid != 0) {
      std::snprintf(tag, sizeof tag, "%lld.%ld.%ld", p.record.time,
                    p.record.nanoseconds, p.record.pid);
    }
    add("post\t%08lx\t%lld\t%d\t%s\t%.*s\t%.*s\n", p.serial & 0xFFFFFFFFUL,
        p.time, p.utcOffsetMinutes, tag, name, p.entry.name, text,
        p.entry.text);
  }
  return at;
}

unsigned long NextSerial(const NetState& state, long long now) {
  const unsigned long clock = static_cast<unsigned long>(now) & 0xFFFFFFFFUL;
  const unsigned long next = (state.serial + 1) & 0xFFFFFFFFUL;
  return next > clock ? next : clock;
}

int NetStateFile::Lock(const char* folder, int lockMilliseconds) {
  char path[PATH_MAX];
  int error = PathIn(folder, kNetStateFileName, path);
  if (error != 0) return error;
  // A new state is the wall's, whoever runs the import: made here with the
  // wall's group and mode (each later store keeps them), its owner where
  // the system allows, before the lock takes it.
  char wall[PATH_MAX];
  struct stat like {};
  if (PathIn(folder, kSettingsFileName, wall) == 0 && stat(wall, &like) == 0) {
    MakeFileLike(path, like);
  }
  return file_.Acquire(path, lockMilliseconds);
}

int NetStateFile::Read(long long now, NetState& state, StateDamage& damage) {
  std::size_t length = 0;
  bool tooLong = false;
  damage = StateDamage{};
  int error = file_.Read([&](const char* bytes, std::size_t count) {
    if (tooLong || count > sizeof text_ - length) {
      tooLong = true;
    } else {
      std::memcpy(text_ + length, bytes, count);
      length += count;
    }
  });
  if (error == 0 && tooLong) error = EFBIG;
  if (error != 0) return error;
  error = ReadNetState(text_, length, now, state, damage);
  if (error == kStateDamaged) {
    // For the sysop to look at, or mend: the next store drops what was
    // damaged.
    damage.copyError = PublishFile(file_.FolderFd(), kDamagedStateFileName,
                                   text_, length);
  }
  return error;
}

int NetStateFile::Store(const NetState& state) {
  const std::size_t length = FormatNetState(state, text_);
  if (const int error = file_.Replace(text_, length)) return error;
  return fsync(file_.FolderFd()) == 0 ? 0 : LastError();
}
