/*
 * Escapes a name in one pass, measuring each byte's written form before storing it, so a cut never
 * splits an escape.
 */
#include "files/shown_name.h"

#include <cstring>

const char* ShowName(const char* name, char (&out)[kShownNameSize]) {
  constexpr char kHex[] = "0123456789abcdef";
  constexpr std::size_t kCut = sizeof "..." - 1;
  std::size_t n = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    // Unsigned, or a byte from 0x80 up could index kHex below zero.
    const auto byte = static_cast<unsigned char>(*p);
    const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
    const std::size_t need = plain ? 1 : byte == '\\' ? 2 : 4;
    // Room for the dots and the NUL is kept at each step: 511 escapes of four fill 2044, the dots
    // end at 2047, the NUL takes the last place.
    if (n + need + kCut >= sizeof out) {
      std::memcpy(out + n, "...", kCut);
      n += kCut;
      break;
    }
    if (plain) {
      out[n++] = static_cast<char>(byte);
    } else if (byte == '\\') {
      out[n++] = '\\';
      out[n++] = '\\';
    } else {
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = kHex[byte >> 4];
      out[n++] = kHex[byte & 0xF];
    }
  }
  out[n] = '\0';
  return out;
}
