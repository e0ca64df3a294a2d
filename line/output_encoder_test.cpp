#include "line/output_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace std::string_literals;

// All of `bytes` encoded through a buffer of `room` bytes at a time; a
// byte written past the room fails the test.
std::string Encoded(const OutputEncoder& encoder, const std::string& bytes,
                    std::size_t room) {
  constexpr char kUntouched = '\x5A';
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    char buffer[64 + 8];
    std::memset(buffer, kUntouched, sizeof buffer);
    const OutputEncoder::Piece piece =
        encoder.Encode(bytes.data() + at, bytes.size() - at, buffer, room);
    if (piece.made > room ||
        std::string(buffer + room, sizeof buffer - room) !=
            std::string(sizeof buffer - room, kUntouched)) {
      ADD_FAILURE() << "wrote past its room of " << room;
      break;
    }
    if (piece.taken == 0) {
      ADD_FAILURE() << "took nothing with room for " << room;
      break;
    }
    out.append(buffer, piece.made);
    at += piece.taken;
  }
  return out;
}

TEST(OutputEncoder, SendsEachLineWhatItSpeaks) {
  const struct {
    const char* label;
    bool utf8;
    bool telnet;
    std::string bytes;
    std::string sent;
  } cases[] = {
      // ANSI passes as it is everywhere.
      {"ASCII on CP437", false, false, "\x1b[1;36mhi", "\x1b[1;36mhi"},
      {"ASCII on UTF-8 telnet", true, true, "\x1b[1;36mhi", "\x1b[1;36mhi"},

      {"PC bytes on CP437", false, false, "\xB0\xDB\xFE\xFF",
       "\xB0\xDB\xFE\xFF"},
      {"255 doubled on CP437 telnet", false, true, "\xFF|\xFF\xFF",
       "\xFF\xFF|\xFF\xFF\xFF\xFF"},
      // With room for one byte more, the doubled 255 waits for the next
      // buffer.
      {"255 after all but one byte of room", false, true, "ab\xFF",
       "ab\xFF\xFF"},
      {"no 255 left to double in UTF-8", true, true, "\xFE\xFF",
       "\xE2\x96\xA0\xC2\xA0"},
      {"PC bytes on UTF-8", true, false, "caf\x82 \xC4\xB3",
       "caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x82"},
      {"NUL kept", false, true, "a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) {
    const OutputEncoder encoder(c.utf8, c.telnet);
    // A buffer with room for one encoded byte only, and a roomy one, give
    // the same bytes: nothing is cut or lost at a buffer's end.
    for (std::size_t room : {OutputEncoder::kMostPerByte, std::size_t{64}}) {
      EXPECT_EQ(Encoded(encoder, c.bytes, room), c.sent)
          << c.label << ", room " << room;
    }
  }
}

}  // namespace
