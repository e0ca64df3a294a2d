// A file name of any bytes beside the wall, as another node's door (or
// anything else writing there) may leave: a name read as a record carries
// a handle and a text a wall row can hold, with no NUL inside, and makes
// the same name again, so the file taken in is the file removed.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/post_record.h"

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
  PostRecord record{};
  if (!ReadPostRecordName(name, record)) return 0;
  Require(std::strlen(record.entry.name) <= kNameLimit);
  Require(std::strlen(record.entry.text) <= kTextLimit);
  Require(record.entry.name[0] != '\0' && record.entry.text[0] != '\0');
  Require(record.tag.time >= 0 && record.tag.pid > 0);
  Require(record.tag.nanoseconds >= 0 && record.tag.nanoseconds < 1000000000);
  char again[NAME_MAX + 1];
  Require(FormatPostRecordName(record, again) == 0);
  Require(std::strcmp(again, name) == 0);
  return 0;
}
