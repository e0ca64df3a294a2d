/*
 * Turns text of a named character set into CP437 in a fixed buffer, then walks that buffer once,
 * skipping colour codes and unprintable bytes and copying the rest out. Converting first lets the
 * code scanner and the printable test work on single bytes, whatever the character set was.
 */
#include "net/clean.h"

#include <cstdint>

#include "text/cp437.h"
#include "text/printable.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::size_t ToCp437(const unsigned char* in, std::size_t length,
                    TextCharset charset, unsigned char* out) {
  std::size_t n = 0;
  if (charset == TextCharset::kCp437) {
    for (std::size_t i = 0; i < length; ++i) out[n++] = in[i];
    return n;
  }
  const auto put = [&](std::uint32_t codePoint) {
    const int byte = UnicodeToCp437(codePoint);
    out[n++] = static_cast<unsigned char>(byte < 0 ? '?' : byte);
  };
  if (charset == TextCharset::kLatin1) {
    for (std::size_t i = 0; i < length; ++i) put(in[i]);
    return n;
  }
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < length; ++i) {
    std::int32_t got = decoder.Feed(in[i]);
    // A byte that breaks off one character may start the next, so it is fed again when the decoder
    // asks for it. A negative result puts nothing out.
    if (got == Utf8Decoder::kInvalid && decoder.retry()) {
      got = decoder.Feed(in[i]);
    }
    if (got >= 0) put(static_cast<std::uint32_t>(got));
  }
  return n;
}

// The length of the colour code at `at` (of `left` bytes), or 0.
std::size_t CodeLength(const unsigned char* at, std::size_t left) {
  const unsigned char c = at[0];
  if (c == 0x1B) {
    if (left >= 2 && at[1] == '[') {
      // `ESC[1;33m` gives 7. A sequence broken off by the end or by a byte out of range counts
      // only what was passed, so that byte is looked at anew.
      std::size_t n = 2;
      while (n < left && at[n] >= 0x20 && at[n] <= 0x3F) ++n;
      if (n < left && at[n] >= 0x40 && at[n] <= 0x7E) ++n;
      return n;
    }
    return left >= 2 ? 2 : 1;
  }
  if (c == 0x01 || c == 0x03) return left >= 2 ? 2 : 1;
  if (c == '|' && left >= 3 && IsDigit(at[1]) && IsDigit(at[2])) return 3;
  if (c == '@' && left >= 4 && (at[1] == 'X' || at[1] == 'x') && IsHex(at[2]) &&
      IsHex(at[3])) {
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t CleanNetText(const char* text, std::size_t length,
                         TextCharset charset, char* out, std::size_t limit) {
  // A CP437 byte stands for each character: never longer than the text.
  unsigned char bytes[4096];
  if (length > sizeof bytes) length = sizeof bytes;
  const std::size_t size = ToCp437(reinterpret_cast<const unsigned char*>(text),
                                   length, charset, bytes);
  std::size_t n = 0;
  // Only copied bytes count towards `limit`; codes use up none of it. Trimming follows the cut: "a
  // very long handle" at 12 stops after a space and ends 11 long.
  for (std::size_t i = 0; i < size && n < limit;) {
    const std::size_t code = CodeLength(bytes + i, size - i);
    if (code > 0) {
      i += code;
      continue;
    }
    const unsigned char c = bytes[i++];
    if (!IsPrintableByte(c)) continue;
    out[n++] = static_cast<char>(c);
  }
  // Leading spaces are the caller's, as typed; trailing ones, another
  // board's editor's padding.
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
  return n;
}
