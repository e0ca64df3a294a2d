/*
 * Keeps a pending post as the name of an empty file until the state takes it over. MakePostFile
 * creates the file; ReadPostFiles scans the folder, parses the names and sorts the posts by
 * serial; FoldPostFiles weighs each against the state's serial and the wall and fills `done`,
 * which RemovePostFiles follows index by index. The name is all there is of the post here, so the
 * state must be stored before the file goes.
 */
#include "net/post_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// `text` as hex into `out` from `at`; false when it runs past `limit`.
bool PutHex(const char* text, char* out, std::size_t limit, std::size_t& at) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Two digits and the closing NUL must fit: with a limit of 256, `at` may be 253 at most.
    if (at + 2 >= limit) return false;
    const auto byte = static_cast<unsigned char>(*p);
    out[at++] = kDigits[byte >> 4];
    out[at++] = kDigits[byte & 15];
  }
  out[at] = '\0';
  return true;
}

int HexDigit(char c) {
  // strchr would find the string's own NUL and give 16 for it, so the end of a name is turned away
  // first.
  const char* found = c == '\0' ? nullptr : std::strchr(kDigits, c);
  return found == nullptr ? -1 : static_cast<int>(found - kDigits);
}

// Reads hex from `p` up to `end` into `out` (`size` bytes with its NUL).
bool GetHex(const char* p, const char* end, char* out, std::size_t size) {
  const std::size_t length = static_cast<std::size_t>(end - p);
  if (length % 2 != 0 || length / 2 >= size) return false;
  for (std::size_t i = 0; i < length / 2; ++i) {
    const int high = HexDigit(p[2 * i]);
    const int low = HexDigit(p[2 * i + 1]);
    // A pair 00 would end the string early and hide what follows it. "6e" gives 6 * 16 + 14 = 110,
    // the letter n.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out[i] = static_cast<char>(high * 16 + low);
  }
  out[length / 2] = '\0';
  return true;
}

bool Same(const WallEntry& a, const WallEntry& b) {
  return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.text, b.text) == 0;
}

bool OnWall(const WallList& wall, const WallEntry& entry) {
  for (int n = 1; n <= kWallSize; ++n) {
    if (Same(wall.Entry(n), entry)) return true;
  }
  return false;
}

// Puts the rank of a folded post among the state's rows, oldest first.
void Rank(NetState& state, const RankedLine& line) {
  // Walks back from the newest row past those newer than the line; `place` ends as the index it
  // would take.
  int place = state.rowCount;
  while (place > 0 && IsNewer(state.rows[place - 1], line)) --place;
  if (state.rowCount == kWallSize) {
    if (place == 0) return;
    // The oldest row falls out and those below `place` move down one. With `place` 5, rows 1 to 4
    // become 0 to 3 and the line goes to 4.
    std::memmove(state.rows, state.rows + 1,
                 sizeof state.rows[0] * static_cast<std::size_t>(place - 1));
    state.rows[place - 1] = line;
    return;
  }
  std::memmove(state.rows + place + 1, state.rows + place,
               sizeof state.rows[0] *
                   static_cast<std::size_t>(state.rowCount - place));
  state.rows[place] = line;
  ++state.rowCount;
}

}  // namespace

bool FormatPostFileName(const PendingPost& post, char (&name)[NAME_MAX + 1]) {
  // The serial is cut to 32 bits, since ReadPostFileName takes exactly eight digits. Serial 10,
  // time 5, offset 0, handle "n" and text "o" give ".QUIPWALL.POST.0000000a.5.0.6e.6f".
  const int head =
      std::snprintf(name, sizeof name, "%s%08lx.%lld.%d.", kPostFilePrefix,
                    post.serial & 0xFFFFFFFFUL, post.time,
                    post.utcOffsetMinutes);
  if (head <= 0 || static_cast<std::size_t>(head) >= sizeof name) return false;
  auto at = static_cast<std::size_t>(head);
  if (!PutHex(post.entry.name, name, sizeof name, at)) return false;
  if (at + 1 >= sizeof name) return false;
  name[at++] = '.';
  name[at] = '\0';
  return PutHex(post.entry.text, name, sizeof name, at);
}

bool ReadPostFileName(const char* name, PendingPost& post) {
  const std::size_t prefix = std::strlen(kPostFilePrefix);
  if (std::strncmp(name, kPostFilePrefix, prefix) != 0) return false;
  const char* p = name + prefix;
  char* end = nullptr;
  // strtoul would also take blanks and a sign; checking the digits first keeps them out, and a
  // name that ends early stops at its NUL.
  for (int i = 0; i < 8; ++i) {
    if (HexDigit(p[i]) < 0) return false;
  }
  post = PendingPost{};
  post.serial = std::strtoul(p, &end, 16);
  if (end != p + 8 || *end != '.') return false;
  p = end + 1;
  // On overflow strtoll returns a limit value, and only errno tells it from a real one.
  errno = 0;
  post.time = std::strtoll(p, &end, 10);
  if (end == p || *end != '.' || errno != 0 || post.time < 0) return false;
  p = end + 1;
  const long offset = std::strtol(p, &end, 10);
  if (end == p || *end != '.' || offset < -24 * 60 || offset > 24 * 60) {
    return false;
  }
  post.utcOffsetMinutes = static_cast<int>(offset);
  p = end + 1;
  // Hex holds no dot, so the first one parts handle from text even when the handle itself is
  // "a.b".
  const char* dot = std::strchr(p, '.');
  if (dot == nullptr || dot == p) return false;
  const char* last = dot + 1 + std::strlen(dot + 1);
  if (!GetHex(p, dot, post.entry.name, sizeof post.entry.name) ||
      dot + 1 == last ||
      !GetHex(dot + 1, last, post.entry.text, sizeof post.entry.text)) {
    return false;
  }
  // Only the name this door makes for it, so the file read is the file
  // removed.
  char again[NAME_MAX + 1];
  // "+5", "05" and " 5" parse as 5 but are written back as "5", so they fail the comparison.
  return FormatPostFileName(post, again) && std::strcmp(again, name) == 0;
}

int ReadPostFiles(int folder, PostFiles& files) {
  files.count = 0;
  // A descriptor of its own: closedir closes it with the stream, while the caller's `folder` stays
  // open and its read position unmoved.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  files.greatest = 0;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    PendingPost post;
    if (!ReadPostFileName(entry->d_name, post)) continue;
    if (files.greatest < post.serial) files.greatest = post.serial;
    if (files.count < kPostFileLimit) files.posts[files.count++] = post;
  }
  const int error = errno;
  closedir(dir);
  // Oldest first, as the state queues them.
  for (int i = 1; i < files.count; ++i) {
    for (int j = i; j > 0 && files.posts[j].serial < files.posts[j - 1].serial;
         --j) {
      std::swap(files.posts[j], files.posts[j - 1]);
    }
  }
  return error;
}

int FoldPostFiles(const PostFiles& files, const WallList& wall, bool sure,
                  const FtnAddress& address, unsigned long own, NetState& state,
                  bool (&done)[kPostFileLimit]) {
  // Taken before the loop, so a serial raised by one file doesn't make a later file with the same
  // serial look covered.
  const unsigned long covered = state.serial;
  int changed = 0;
  for (int i = 0; i < files.count; ++i) {
    const PendingPost& post = files.posts[i];
    done[i] = post.serial <= covered;
    if (done[i] || post.serial == own) continue;
    const bool shown = OnWall(wall, post.entry);
    if (!shown && !sure) continue;
    if (shown && state.postCount == kPendingLimit) continue;
    if (shown) {
      state.posts[state.postCount++] = post;
      RankedLine line;
      line.time = post.time;
      FormatMsgId(address, post.serial, line.msgId);
      line.entry = post.entry;
      Rank(state, line);
    }
    // Raised for a dropped post as well: with the state at 9, a file of serial 10 that the wall
    // lacks leaves it at 10 with nothing queued.
    if (state.serial < post.serial) state.serial = post.serial;
    done[i] = true;
    ++changed;
  }
  return changed;
}

void RemovePostFiles(int folder, const PostFiles& files,
                     const bool (&done)[kPostFileLimit]) {
  for (int i = 0; i < files.count; ++i) {
    if (done[i]) RemovePostFile(folder, files.posts[i]);
  }
}

int MakePostFile(int folder, const PendingPost& post) {
  char name[NAME_MAX + 1];
  if (!FormatPostFileName(post, name)) return ENAMETOOLONG;
  // Without O_EXCL an existing file of this name counts as made, since the same name carries the
  // same post. A symbolic link there fails instead.
  const int fd =
      openat(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

void RemovePostFile(int folder, const PendingPost& post) {
  char name[NAME_MAX + 1];
  if (FormatPostFileName(post, name)) unlinkat(folder, name, 0);
}
