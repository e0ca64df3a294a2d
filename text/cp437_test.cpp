#include "text/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(Cp437, MapsEachRowOfTheHighHalfToItsGlyph) {
  // A shifted row or a neighbour swapped by hand shows up in one of these.
  const struct {
    unsigned char byte;
    std::uint32_t codePoint;
  } cases[] = {
      {0x80, 0x00C7},  // Ç
      {0x8F, 0x00C5},  // Å
      {0x98, 0x00FF},  // ÿ
      {0x9E, 0x20A7},  // ₧
      {0x9F, 0x0192},  // ƒ
      {0xA9, 0x2310},  // ⌐
      {0xAF, 0x00BB},  // »
      {0xB0, 0x2591},  // ░
      {0xB2, 0x2593},  // ▓
      {0xB3, 0x2502},  // │
      {0xBA, 0x2551},  // ║
      {0xBF, 0x2510},  // ┐
      {0xC4, 0x2500},  // ─
      {0xC9, 0x2554},  // ╔
      {0xCD, 0x2550},  // ═
      {0xD9, 0x2518},  // ┘
      {0xDB, 0x2588},  // █
      {0xDF, 0x2580},  // ▀
      {0xE1, 0x00DF},  // ß, which the PC also shows for beta
      {0xE6, 0x00B5},  // µ, the micro sign rather than the Greek letter
      {0xEA, 0x03A9},  // Ω
      {0xF9, 0x2219},  // ∙
      {0xFA, 0x00B7},  // ·
      {0xFC, 0x207F},  // ⁿ
      {0xFE, 0x25A0},  // ■
      {0xFF, 0x00A0},  // no-break space
      // The low half is ASCII and controls stay controls.
      {0x00, 0x0000},
      {0x1B, 0x001B},
      {0x0D, 0x000D},
      {'A', 'A'},
      {0x7F, 0x007F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.codePoint) << int{c.byte};
  }
}

TEST(Cp437, EveryByteComesBackFromItsCharacter) {
  // Two bytes sharing a character would make one of them untypeable, and a
  // high byte landing in ASCII or C1 would turn a glyph into a control.
  std::set<std::uint32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint32_t codePoint =
        Cp437ToUnicode(static_cast<unsigned char>(byte));
    EXPECT_EQ(UnicodeToCp437(codePoint), byte) << byte;
    EXPECT_TRUE(seen.insert(codePoint).second) << byte;
    if (byte >= 0x80) {
      EXPECT_GE(codePoint, 0xA0u) << byte;
    }
  }
}

TEST(Cp437, CharactersThePcCannotShowHaveNoByte) {
  const std::uint32_t cases[] = {
      0x0080, 0x009B,  // C1 controls: 0x9B is a one-byte CSI to a terminal
      0x00A6,          // broken bar, which looks like │ but is not in it
      0x03B2,          // beta: the PC's 0xE1 is ß
      0x20AC,          // euro sign, later than the code page
      0xFFFD, 0x1F600, 0x10FFFF, 0x110000, 0xFFFFFFFF,
  };
  for (std::uint32_t codePoint : cases) {
    EXPECT_EQ(UnicodeToCp437(codePoint), -1) << codePoint;
  }
}

std::string Encoded(std::uint32_t codePoint) {
  char out[4];
  const std::size_t n = EncodeUtf8(codePoint, out);
  return std::string(out, n);
}

TEST(Cp437, EncodesUtf8AtEachLengthBoundary) {
  const struct {
    std::uint32_t codePoint;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xC7, "\xC3\x87"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2591, "\xE2\x96\x91"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // What has no UTF-8 form goes as U+FFFD, never as malformed bytes.
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(c.codePoint), c.bytes) << c.codePoint;
  }
}

// The characters `bytes` decode to, as hex, "?" for each malformed sequence.
std::string Decoded(const std::string& bytes) {
  Utf8Decoder decoder;
  std::string out;
  auto put = [&out](const std::string& item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    std::int32_t result = decoder.Feed(byte);
    if (result == Utf8Decoder::kInvalid) {
      put("?");
      if (!decoder.retry()) continue;
      result = decoder.Feed(byte);
      // The byte fed again starts afresh; it can be bad, not cut anything.
      EXPECT_FALSE(decoder.retry()) << bytes;
      if (result == Utf8Decoder::kInvalid) put("?");
    } else {
      EXPECT_FALSE(decoder.retry()) << bytes;
    }
    if (result >= 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(result));
      put(hex);
    }
  }
  return out;
}

TEST(Cp437, DecodesUtf8Strictly) {
  const struct {
    std::string bytes;
    std::string decoded;
  } cases[] = {
      // Well formed, at the ends of each length.
      {"A\x7F", "41 7F"},
      {"\xC2\x80\xDF\xBF", "80 7FF"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", "800 FFFF"},
      {"\xED\x9F\xBF\xEE\x80\x80", "D7FF E000"},  // either side of surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "10000 10FFFF"},
      {"\xE2\x94\x80", "2500"},

      // Overlong forms: the classic way to smuggle a '/' or a NUL past a check.
      {"\xC0\xAF", "? ?"},
      {"\xC1\xBF", "? ?"},
      {"\xC0\x80", "? ?"},
      {"\xE0\x80\xAF", "? ? ?"},
      {"\xE0\x9F\xBF", "? ? ?"},
      {"\xF0\x8F\xBF\xBF", "? ? ? ?"},

      // Surrogates and beyond U+10FFFF.
      {"\xED\xA0\x80", "? ? ?"},
      {"\xED\xBF\xBF", "? ? ?"},
      {"\xF4\x90\x80\x80", "? ? ? ?"},
      {"\xF5\x80\x80\x80", "? ? ? ?"},
      {"\xFE\xFF", "? ?"},

      // Stray continuations, each on its own.
      {"\x80", "?"},
      {"a\xBF\xBFz", "61 ? ? 7A"},

      // A cut sequence is one error and the byte that cut it still counts.
      {"\xC3z", "? 7A"},
      {"\xE2\x94z", "? 7A"},
      {"\xF0\x9F\x98\r", "? D"},
      {"\xC3\xC3\xA9", "? E9"},
      {"\xE2\xE2\x94\x80", "? 2500"},
      {"\xC3\xFFz", "? ? 7A"},

      // An unfinished sequence at the end is still waiting, not an error.
      {"\xE2\x94", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.bytes), c.decoded) << testing::PrintToString(c.bytes);
  }
}

TEST(Cp437, DecodesWhatItEncodes) {
  // Every character the screen can send must come back as the same
  // character when a UTF-8 terminal echoes or types it.
  for (int byte = 0x80; byte < 256; ++byte) {
    const std::uint32_t codePoint =
        Cp437ToUnicode(static_cast<unsigned char>(byte));
    char out[4];
    const std::size_t n = EncodeUtf8(codePoint, out);
    Utf8Decoder decoder;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      EXPECT_EQ(decoder.Feed(static_cast<unsigned char>(out[i])),
                Utf8Decoder::kPending);
    }
    EXPECT_EQ(decoder.Feed(static_cast<unsigned char>(out[n - 1])),
              static_cast<std::int32_t>(codePoint))
        << byte;
  }
}

TEST(Cp437, PrecomputesTheEncodersForms) {
  const Utf8Form* forms = Cp437HighHalfUtf8();
  for (int byte = 0x80; byte < 256; ++byte) {
    char out[4];
    const std::size_t n =
        EncodeUtf8(Cp437ToUnicode(static_cast<unsigned char>(byte)), out);
    const Utf8Form& form = forms[byte - 0x80];
    EXPECT_EQ(std::string(form.bytes, form.length), std::string(out, n))
        << byte;
  }
}

}  // namespace
