#include "text/cp437.h"

namespace {

// IBM PC code page 437, bytes 0x80 to 0xFF. Below 0x80 the glyphs the PC
// shows for controls (smileys, arrows) are left out on purpose: there the
// bytes are the controls that drive the terminal.
constexpr std::uint16_t kHighHalf[128] = {
    // 0x80: accented letters
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90: letters and currency
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0: letters, ordinals, fractions, guillemets
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0: box drawing
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0: box drawing and blocks
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek and maths
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0: maths, the square and the no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr std::uint32_t kReplacement = 0xFFFD;

struct HighHalfForms {
  Utf8Form forms[128];
};

// Every character of the high half lies between U+0080 and U+FFFF, so its
// form is two or three bytes.
constexpr HighHalfForms MakeHighHalfForms() {
  HighHalfForms made{};
  for (int i = 0; i < 128; ++i) {
    const std::uint32_t c = kHighHalf[i];
    Utf8Form& form = made.forms[i];
    if (c < 0x800) {
      form = {{static_cast<char>(0xC0 | (c >> 6)),
               static_cast<char>(0x80 | (c & 0x3F)), 0},
              2};
    } else {
      form = {{static_cast<char>(0xE0 | (c >> 12)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))},
              3};
    }
  }
  return made;
}

constexpr HighHalfForms kHighHalfForms = MakeHighHalfForms();

}  // namespace

std::uint32_t Cp437ToUnicode(unsigned char byte) {
  return byte < 0x80 ? byte : kHighHalf[byte - 0x80];
}

const Utf8Form* Cp437HighHalfUtf8() { return kHighHalfForms.forms; }

int UnicodeToCp437(std::uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  // Called once a key, so a plain search of 128 entries is cheap enough.
  for (int i = 0; i < 128; ++i) {
    if (kHighHalf[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

std::size_t EncodeUtf8(std::uint32_t codePoint, char (&out)[4]) {
  // A surrogate or a number past Unicode has no UTF-8 form; sending one
  // anyway would hand the terminal the very bytes the decoder rejects.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    codePoint = kReplacement;
  }
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

std::int32_t Utf8Decoder::Feed(unsigned char byte) {
  retry_ = false;
  if (needed_ > 0) {
    if (byte < lowest_ || byte > highest_) {
      // Not a continuation that fits: the sequence is cut short here, and
      // the byte is the caller's next character (or the next bad one).
      needed_ = 0;
      retry_ = true;
      return kInvalid;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
    lowest_ = 0x80;
    highest_ = 0xBF;
    if (--needed_ > 0) return kPending;
    return static_cast<std::int32_t>(codePoint_);
  }

  if (byte < 0x80) return byte;
  // The bounds on the second byte are what keep out every overlong form,
  // the surrogates and everything past U+10FFFF at the earliest byte, so a
  // bad sequence is reported as soon as it is bad and no later.
  lowest_ = 0x80;
  highest_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    codePoint_ = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    codePoint_ = byte & 0x0Fu;
    if (byte == 0xE0) lowest_ = 0xA0;   // below: overlong
    if (byte == 0xED) highest_ = 0x9F;  // above: surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    codePoint_ = byte & 0x07u;
    if (byte == 0xF0) lowest_ = 0x90;   // below: overlong
    if (byte == 0xF4) highest_ = 0x8F;  // above: past U+10FFFF
  } else {
    // A stray continuation, C0 and C1 (always overlong) or F5 to FF.
    return kInvalid;
  }
  return kPending;
}
