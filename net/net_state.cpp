/*
 * Turns the network's state into tab-separated text and back, and orders the wall's lines by it.
 * FormatNetState and ReadLine must agree on the order, number and base of the fields. To add a
 * line, RankRows joins the wall and the state into rows, Enter places the line among them, and
 * StoreRows writes the rows back to both. Text that fits no known form is dropped on reading, so
 * it is gone after the next write.
 */
#include "net/net_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/printable.h"

namespace {

bool IsEmptyRow(const WallEntry& entry) {
  return entry.name[0] == '\0' && entry.text[0] == '\0';
}

bool Same(const WallEntry& a, const WallEntry& b) {
  return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.text, b.text) == 0;
}

// Splits `line` at tabs into at most `count` fields, terminating each.
int Split(char* line, char** fields, int count) {
  int n = 0;
  fields[n++] = line;
  // Splitting stops at count fields, and further tabs stay inside the last one.
  for (char* p = line; *p != '\0' && n < count; ++p) {
    if (*p == '\t') {
      *p = '\0';
      fields[n++] = p + 1;
    }
  }
  return n;
}

void CopyField(const char* in, char* out, std::size_t capacity) {
  CopyPrintable(in, std::strlen(in), out, capacity);
}

// The whole text has to be a number: '12x' and an empty field both fail.
bool Number(const char* text, int base, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, base);
  return end != text && *end == '\0';
}

void ReadLine(char* line, NetState& s) {
  char* f[6];
  const int n = Split(line, f, 6);
  long long a = 0, b = 0, c = 0;
  // A line counts only with its exact number of fields, and the tests on rowCount and postCount
  // keep the arrays in bounds by dropping surplus lines. The header's comment lines match no form
  // and are passed over.
  if (n == 2 && std::strcmp(f[0], "serial") == 0 && Number(f[1], 16, a)) {
    s.serial = static_cast<unsigned long>(a);
  } else if (n == 5 && std::strcmp(f[0], "row") == 0 &&
             s.rowCount < kWallSize && Number(f[1], 10, a)) {
    RankedLine& row = s.rows[s.rowCount++];
    row.time = a;
    CopyField(f[2], row.msgId, sizeof row.msgId);
    CopyField(f[3], row.entry.name, kNameLimit + 1);
    CopyField(f[4], row.entry.text, kTextLimit + 1);
  } else if (n == 6 && std::strcmp(f[0], "post") == 0 &&
             s.postCount < kPendingLimit && Number(f[1], 16, a) &&
             Number(f[2], 10, b) && Number(f[3], 10, c)) {
    PendingPost& post = s.posts[s.postCount++];
    post.serial = static_cast<unsigned long>(a);
    post.time = b;
    post.utcOffsetMinutes = static_cast<int>(c);
    CopyField(f[4], post.entry.name, kNameLimit + 1);
    CopyField(f[5], post.entry.text, kTextLimit + 1);
  }
}

}  // namespace

bool IsNewer(const RankedLine& a, const RankedLine& b) {
  // MSGIDs settle equal times, so the order does not depend on which line arrived first. A line is
  // not newer than itself.
  if (a.time != b.time) return a.time > b.time;
  return std::strcmp(a.msgId, b.msgId) > 0;  // unsigned bytes, as memcmp
}

void ReadNetState(const char* bytes, std::size_t length, NetState& state) {
  state.serial = 0;
  state.rowCount = 0;
  state.postCount = 0;
  char line[512];
  for (std::size_t at = 0; at < length;) {
    std::size_t n = 0;
    bool cut = false;
    for (; at < length && bytes[at] != '\n'; ++at) {
      // A line over 511 bytes is read to its end but dropped whole, since its first part could
      // pass for a complete line with shortened text.
      if (n + 1 < sizeof line) {
        line[n++] = bytes[at];
      } else {
        cut = true;
      }
    }
    // Steps over the newline. After a last line without one, at passes length, which ends the loop
    // too.
    ++at;
    line[n] = '\0';
    if (!cut) ReadLine(line, state);
  }
}

// The longest lines the state is written in, whatever its strings hold.
constexpr std::size_t kLongestRow = sizeof "row\t-9223372036854775808\t\t\t\n" +
                                    kMsgIdLimit + sizeof WallEntry{}.name +
                                    sizeof WallEntry{}.text;
constexpr std::size_t kLongestPost =
    sizeof "post\tffffffffffffffff\t-9223372036854775808\t-2147483648\t\t\n" +
    sizeof WallEntry{}.name + sizeof WallEntry{}.text;
constexpr char kStateHeader[] =
    "; quipwall's network state: the last MSGID serial, the wall's lines\n"
    "; in the network's order, and lines still to post. Not for editing.\n";
// The 40 spare bytes cover the serial line, which takes 24 with a serial of 16 digits.
static_assert(sizeof kStateHeader + 40 + kWallSize * kLongestRow +
                      kPendingLimit * kLongestPost <=
                  kNetStateFileLimit,
              "a full state fits the file's limit");

std::size_t FormatNetState(const NetState& s, char (&out)[kNetStateFileLimit]) {
  std::size_t at = 0;
  const auto add = [&out, &at](const char* format, auto... values) {
    const int n = std::snprintf(out + at, sizeof out - at, format, values...);
    // snprintf returns the length it wanted, not what fitted, so at is held to the last byte and
    // the room left never reaches 0.
    if (n > 0) at = std::min(at + static_cast<std::size_t>(n), sizeof out - 1);
  };
  add("%s", kStateHeader);
  add("serial\t%08lx\n", s.serial);
  for (int i = 0; i < s.rowCount; ++i) {
    const RankedLine& r = s.rows[i];
    add("row\t%lld\t%s\t%s\t%s\n", r.time, r.msgId, r.entry.name, r.entry.text);
  }
  for (int i = 0; i < s.postCount; ++i) {
    const PendingPost& p = s.posts[i];
    add("post\t%08lx\t%lld\t%d\t%s\t%s\n", p.serial, p.time, p.utcOffsetMinutes,
        p.entry.name, p.entry.text);
  }
  return at;
}

unsigned long NextSerial(const NetState& state, long long now) {
  // With the clock at 1000, a stored serial of 400 gives 1000, and a stored 1000 gives 1001, so
  // two lines in one second differ. After 0xFFFFFFFF, next wraps to 0 and the clock is taken.
  const unsigned long clock = static_cast<unsigned long>(now) & 0xFFFFFFFFUL;
  const unsigned long next = (state.serial + 1) & 0xFFFFFFFFUL;
  return next > clock ? next : clock;
}

void RankRows(const WallList& list, const NetState& state,
              RankedLine (&rows)[kWallSize]) {
  int next = 0;  // the state's rows are matched in order
  for (int n = 1; n <= kWallSize; ++n) {
    RankedLine& row = rows[n - 1];
    row = RankedLine{};
    row.entry = list.Entry(n);
    if (IsEmptyRow(row.entry)) {
      // OnTheWall and StoreRows take a time of 0 or more as the sign of a ranked row, so kEmptyRow
      // and kUnranked have to be negative.
      row.time = kEmptyRow;
      continue;
    }
    row.time = kUnranked;
    // Searching on from the last match gives two equal lines a state row each. With A, B, C in the
    // state and B, X, C on the wall, B and C find their ranks, while X stays unranked and leaves
    // next alone.
    for (int i = next; i < state.rowCount; ++i) {
      if (Same(state.rows[i].entry, row.entry)) {
        row.time = state.rows[i].time;
        std::memcpy(row.msgId, state.rows[i].msgId, sizeof row.msgId);
        next = i + 1;
        break;
      }
    }
  }
}

bool OnTheWall(const RankedLine (&rows)[kWallSize], const char* msgId) {
  // Unranked rows have an empty MSGID, so an empty one must not match.
  if (msgId[0] == '\0') return false;
  for (const RankedLine& row : rows) {
    if (row.time >= 0 && std::strcmp(row.msgId, msgId) == 0) return true;
  }
  return false;
}

bool Enter(RankedLine (&rows)[kWallSize], const RankedLine& line) {
  // Rows are kept oldest first; unranked rows keep their order among
  // themselves, below every posted line.
  int place = 0;  // rows before it: those not newer than it
  while (place < kWallSize && !IsNewer(rows[place], line)) ++place;
  if (place == 0) return false;
  // The oldest row makes room. If four rows had times 10, 20, 30 and 40, a line of 25 would get
  // place 2: 10 drops out, 20 moves to the front and 25 follows it. With place 0 each row is
  // newer, and nothing changes.
  for (int i = 0; i + 1 < place; ++i) rows[i] = rows[i + 1];
  rows[place - 1] = line;
  return true;
}

void StoreRows(const RankedLine (&rows)[kWallSize], WallList& list,
               NetState& state) {
  state.rowCount = 0;
  for (int n = 1; n <= kWallSize; ++n) {
    list.Entry(n) = rows[n - 1].entry;
    // Empty and unranked rows go to the wall only. The rest keep the wall's order, which RankRows
    // needs to match them again.
    if (rows[n - 1].time >= 0) state.rows[state.rowCount++] = rows[n - 1];
  }
}
