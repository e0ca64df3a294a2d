// A file name of any bytes in the door's folder, as another node's door (or
// anything else writing there) may leave: a name read as a post carries a
// handle and a text of printable length with no NUL inside, and makes the
// same name again, so the file folded is the file removed.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/post_files.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A directory entry's name: at most NAME_MAX bytes, no NUL, no '/'.
  if (size > NAME_MAX) return 0;
  char name[NAME_MAX + 1];
  std::memcpy(name, data, size);
  name[size] = '\0';
  if (std::strlen(name) != size || std::strchr(name, '/') != nullptr) return 0;
  PendingPost post;
  if (!ReadPostFileName(name, post)) return 0;
  Require(std::strlen(post.entry.name) < sizeof post.entry.name);
  Require(std::strlen(post.entry.text) < sizeof post.entry.text);
  Require(post.entry.name[0] != '\0' && post.entry.text[0] != '\0');
  char again[NAME_MAX + 1];
  Require(FormatPostFileName(post, again));
  PendingPost reread;
  Require(ReadPostFileName(again, reread));
  Require(reread.serial == post.serial && reread.time == post.time &&
          reread.utcOffsetMinutes == post.utcOffsetMinutes);
  Require(std::strcmp(reread.entry.name, post.entry.name) == 0 &&
          std::strcmp(reread.entry.text, post.entry.text) == 0);
  return 0;
}
