#include "line/output_encoder.h"

#include <cstring>

#include "line/cp437.h"

OutputEncoder::Piece OutputEncoder::Encode(const char* bytes,
                                           std::size_t length, char* out,
                                           std::size_t room) const {
  std::size_t taken = 0;
  std::size_t made = 0;
  while (taken < length) {
    const auto byte = static_cast<unsigned char>(bytes[taken]);
    const bool asItStands =
        byte < 0x80 || (!utf8_ && !(telnet_ && byte == 0xFF));
    if (asItStands) {
      if (made == room) break;
      out[made++] = bytes[taken++];
      continue;
    }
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
