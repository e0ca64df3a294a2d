#include "line/output_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/cp437.h"

namespace {

// How many of the eight bytes in `eight`, in memory order, are ASCII before
// the first that is not.
std::size_t AsciiHead(std::uint64_t eight) {
  const std::uint64_t high = eight & 0x8080808080808080u;
  if (high == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(high)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(high)) / 8;
  }
}

// On a UTF-8 line: ASCII as it stands, PC characters from a table of their
// forms.
OutputEncoder::Piece EncodeForUtf8(const char* bytes, std::size_t length,
                                   char* out, std::size_t room) {
  const Utf8Form* forms = Cp437HighHalfUtf8();
  const auto* const start = reinterpret_cast<const unsigned char*>(bytes);
  const auto* const end = start + length;
  const auto* in = start;
  char* to = out;
  char* const toEnd = out + room;
  while (in < end) {
    if (*in >= 0x80) {
      const Utf8Form& form = forms[*in - 0x80];
      if (toEnd - to >= static_cast<std::ptrdiff_t>(sizeof form)) {
        // The whole form in one store; its length byte is written over next.
        std::memcpy(to, &form, sizeof form);
      } else if (toEnd - to >= form.length) {
        std::memcpy(to, form.bytes, form.length);
      } else {
        break;
      }
      to += form.length;
      ++in;
    } else if (end - in >= 8 && toEnd - to >= 8) {
      // Eight bytes at a time while there is room for them: the ASCII ones
      // at their head, as texts, colour changes and a screen's blanks come,
      // go in one store, and whatever is stored past them is written over
      // next.
      std::uint64_t eight;
      std::memcpy(&eight, in, 8);
      std::memcpy(to, &eight, 8);
      const std::size_t ascii = AsciiHead(eight);
      in += ascii;
      to += ascii;
    } else {
      if (to == toEnd) break;
      *to++ = static_cast<char>(*in++);
    }
  }
  return {static_cast<std::size_t>(in - start),
          static_cast<std::size_t>(to - out)};
}

// On a CP437 line all goes as it stands, but on telnet a 255 goes twice.
OutputEncoder::Piece EncodeForCp437(const char* bytes, std::size_t length,
                                    char* out, std::size_t room, bool telnet) {
  std::size_t taken = 0;
  std::size_t made = 0;
  while (taken < length) {
    std::size_t run = length;
    if (telnet) {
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

}  // namespace

OutputEncoder::Piece OutputEncoder::Encode(const char* bytes,
                                           std::size_t length, char* out,
                                           std::size_t room) const {
  return utf8_ ? EncodeForUtf8(bytes, length, out, room)
               : EncodeForCp437(bytes, length, out, room, telnet_);
}
