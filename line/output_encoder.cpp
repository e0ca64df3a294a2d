#include "line/output_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "line/cp437.h"

OutputEncoder::Piece OutputEncoder::Encode(const char* bytes,
                                           std::size_t length, char* out,
                                           std::size_t room) const {
  std::size_t taken = 0;
  std::size_t made = 0;
  if (utf8_) {
    // Byte by byte from a table: ANSI art mixes PC characters and ASCII too
    // closely for runs of either to pay.
    const Utf8Form* forms = Cp437HighHalfUtf8();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const inEnd = in + length;
    char* to = out;
    char* const toEnd = out + room;
    while (in < inEnd) {
      // Eight ASCII bytes at once where they come in a row, as in texts,
      // colour changes and the blanks of a screen.
      if (inEnd - in >= 8 && toEnd - to >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, in, 8);
        if ((eight & 0x8080808080808080u) == 0) {
          std::memcpy(to, &eight, 8);
          in += 8;
          to += 8;
          continue;
        }
      }
      const unsigned char byte = *in;
      if (byte < 0x80) {
        if (to == toEnd) break;
        *to++ = static_cast<char>(byte);
      } else {
        const Utf8Form form = forms[byte - 0x80];
        if (toEnd - to < form.length) break;
        to[0] = form.bytes[0];
        to[1] = form.bytes[1];
        if (form.length == 3) to[2] = form.bytes[2];
        to += form.length;
      }
      ++in;
    }
    return {static_cast<std::size_t>(in - reinterpret_cast<const unsigned char*>(bytes)),
            static_cast<std::size_t>(to - out)};
  }
  // On a CP437 line all goes as it stands, but on telnet a 255 goes twice.
  while (taken < length) {
    std::size_t run = length;
    if (telnet_) {
      const void* iac = std::memchr(bytes + taken, 0xFF, length - taken);
      if (iac != nullptr) run = static_cast<const char*>(iac) - bytes;
    }
    const std::size_t copied = std::min(run - taken, room - made);
    std::memcpy(out + made, bytes + taken, copied);
    made += copied;
    taken += copied;
    if (taken < run || taken == length) break;
    if (room - made < 2) break;
    out[made++] = '\xFF';
    out[made++] = '\xFF';
    ++taken;
  }
  return {taken, made};
}
