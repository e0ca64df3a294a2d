#include "line/output_encoder.h"

#include <algorithm>
#include <cstring>

#include "line/cp437.h"

OutputEncoder::Piece OutputEncoder::Encode(const char* bytes,
                                           std::size_t length, char* out,
                                           std::size_t room) const {
  std::size_t taken = 0;
  std::size_t made = 0;
  while (taken < length) {
    // Whole runs of bytes that go as they stand, as most of a screen does:
    // on a CP437 line all but telnet's 255, on a UTF-8 line ASCII.
    std::size_t run = length;
    if (utf8_) {
      run = taken;
      while (run < length && static_cast<unsigned char>(bytes[run]) < 0x80) {
        ++run;
      }
    } else if (telnet_) {
      const void* iac = std::memchr(bytes + taken, 0xFF, length - taken);
      if (iac != nullptr) run = static_cast<const char*>(iac) - bytes;
    }
    const std::size_t copied = std::min(run - taken, room - made);
    std::memcpy(out + made, bytes + taken, copied);
    made += copied;
    taken += copied;
    if (taken < run || taken == length) break;

    const auto byte = static_cast<unsigned char>(bytes[taken]);
    char encoded[4] = {'\xFF', '\xFF'};  // telnet's 255 as a character
    const std::size_t size =
        utf8_ ? EncodeUtf8(Cp437ToUnicode(byte), encoded) : 2;
    if (room - made < size) break;
    std::memcpy(out + made, encoded, size);
    made += size;
    ++taken;
  }
  return {taken, made};
}
