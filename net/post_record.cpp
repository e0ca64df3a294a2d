/*
 * Carries a post in a file name and back. FormatPostRecordName joins the prefix, the tag's three
 * numbers and the handle and text in hex; ReadPostRecordName takes such a name apart and accepts
 * it only when formatting the result gives the same name again. Making and removing a file both go
 * through the formatter, so equal records reach the same file. PostRecords::Read walks a folder,
 * hands each name that decodes to Keep, and sorts what was kept at the end.
 */
#include "net/post_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/file_io.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// `text` as hex into `out` from `at`; false when it runs past `limit`.
bool PutHex(const char* text, char* out, std::size_t limit, std::size_t& at) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Two digits and the NUL must fit: with a limit of 256, a byte at 253 ends with its NUL at
    // 255, and one at 254 is refused.
    if (at + 2 >= limit) return false;
    // Where char is signed, a CP437 byte such as 0x82 would be negative and index before kDigits.
    const auto byte = static_cast<unsigned char>(*p);
    out[at++] = kDigits[byte >> 4];
    out[at++] = kDigits[byte & 15];
  }
  out[at] = '\0';
  return true;
}

int HexDigit(char c) {
  // strchr finds the string's own NUL too, which would make a NUL a digit of 16.
  const char* found = c == '\0' ? nullptr : std::strchr(kDigits, c);
  return found == nullptr ? -1 : static_cast<int>(found - kDigits);
}

// Reads hex from `p` up to `end` into `out` (`size` bytes with its NUL):
// at least one byte, none of them NUL.
bool GetHex(const char* p, const char* end, char* out, std::size_t size) {
  const auto length = static_cast<std::size_t>(end - p);
  if (length == 0 || length % 2 != 0 || length / 2 >= size) return false;
  for (std::size_t i = 0; i < length / 2; ++i) {
    const int high = HexDigit(p[2 * i]);
    const int low = HexDigit(p[2 * i + 1]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out[i] = static_cast<char>(high * 16 + low);
  }
  out[length / 2] = '\0';
  return true;
}

// Reads the decimal digits from `p` to the next '.' into `value`, at most
// `digits` of them; `p` then stands after the dot.
bool GetNumber(const char*& p, int digits, long long& value) {
  value = 0;
  int n = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++n) {
    if (n == digits) return false;
    value = value * 10 + (*p - '0');
  }
  if (n == 0 || *p != '.') return false;
  ++p;
  return true;
}

}  // namespace

bool Before(const RecordTag& a, const RecordTag& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
  return a.pid < b.pid;
}

int FormatPostRecordName(const PostRecord& record,
                         char (&name)[NAME_MAX + 1]) {
  const int head = std::snprintf(name, sizeof name, "%s%lld.%09ld.%ld.",
                                 kPostRecordPrefix, record.tag.time,
                                 record.tag.nanoseconds, record.tag.pid);
  if (head <= 0 || static_cast<std::size_t>(head) >= sizeof name) {
    return ENAMETOOLONG;
  }
  auto at = static_cast<std::size_t>(head);
  // No longer than a row of the wall holds, as the state keeps it.
  if (std::strlen(record.entry.name) > kNameLimit ||
      std::strlen(record.entry.text) > kTextLimit ||
      !PutHex(record.entry.name, name, sizeof name, at) ||
      at + 1 >= sizeof name) {
    return ENAMETOOLONG;
  }
  // Hex holds no dot, so this one parts handle from text whatever they contain: "a.b" and "c.d"
  // end the name as 612e62.632e64.
  name[at++] = '.';
  name[at] = '\0';
  return PutHex(record.entry.text, name, sizeof name, at) ? 0 : ENAMETOOLONG;
}

bool ReadPostRecordName(const char* name, PostRecord& record) {
  const std::size_t prefix = std::strlen(kPostRecordPrefix);
  if (std::strncmp(name, kPostRecordPrefix, prefix) != 0) return false;
  const char* p = name + prefix;
  long long time = 0, nanoseconds = 0, pid = 0;
  // Whole seconds to the year 9999, a pid as Linux gives them.
  if (!GetNumber(p, 12, time) || !GetNumber(p, 9, nanoseconds) ||
      !GetNumber(p, 10, pid) || pid == 0) {
    return false;
  }
  // From here on `record` is overwritten even when the result is false.
  record = PostRecord{};
  record.tag = {time, static_cast<long>(nanoseconds), static_cast<long>(pid)};
  const char* dot = std::strchr(p, '.');
  if (dot == nullptr ||
      !GetHex(p, dot, record.entry.name, sizeof record.entry.name) ||
      !GetHex(dot + 1, dot + 1 + std::strlen(dot + 1), record.entry.text,
              sizeof record.entry.text)) {
    return false;
  }
  // GetNumber lets leading zeros and short nanoseconds through; this catches them. A time written
  // 05 reads as 5 and is formatted as 5, so the names differ.
  char again[NAME_MAX + 1];
  return FormatPostRecordName(record, again) == 0 &&
         std::strcmp(again, name) == 0;
}

int MakePostRecord(int folder, const PostRecord& record) {
  char name[NAME_MAX + 1];
  if (const int error = FormatPostRecordName(record, name)) return error;
  // O_EXCL makes a second record of the same name fail with EEXIST instead of passing as made.
  const int fd = openat(folder, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  if (fd < 0) return LastError();
  close(fd);
  return 0;
}

int RemovePostRecord(int folder, const PostRecord& record) {
  char name[NAME_MAX + 1];
  if (const int error = FormatPostRecordName(record, name)) return error;
  if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) return LastError();
  return 0;
}

void PostRecords::Keep(const PostRecord& record) {
  if (count_ < kPostRecordLimit) {
    records_[count_++] = record;
    return;
  }
  // The oldest are kept, so the saves are taken in in their order.
  more_ = true;
  // The table is unsorted until Read ends, so the newest is searched for each time. Were it full
  // with 5, 9 and 7, a 6 would replace the 9 and a 12 would be dropped.
  PostRecord* newest = records_;
  for (PostRecord& kept : records_) {
    if (Before(newest->tag, kept.tag)) newest = &kept;
  }
  if (Before(record.tag, newest->tag)) *newest = record;
}

int PostRecords::Read(int folder) {
  count_ = 0;
  more_ = false;
  // Opening "." anew gives a read position of its own, so each call starts at the first entry and
  // the caller's descriptor stays where it was.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  int error = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, chunk_, sizeof chunk_);
    if (got < 0 && errno == EINTR) continue;
    // Records read before a fault are still kept and sorted, beside the error returned.
    if (got < 0) error = LastError();
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(chunk_ + at);
      at += entry->d_reclen;
      PostRecord record{};
      if (ReadPostRecordName(entry->d_name, record)) Keep(record);
    }
  }
  close(fd);
  std::sort(records_, records_ + count_,
            [](const PostRecord& a, const PostRecord& b) {
              return Before(a.tag, b.tag);
            });
  return error;
}
