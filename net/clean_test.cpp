#include "net/clean.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CleanNetText, DropsOtherBoardsColourCodesWhole) {
  struct Case {
    const char* why;
    std::string in;
    TextCharset charset;
    std::size_t limit;
    std::string out;
  } cases[] = {
      // Colour codes of each kind.
      {"pipe codes", "|07hello |23world|15", TextCharset::kCp437, 35,
       "hello world"},
      {"ctrl-a", "\001Hhi\001n there", TextCharset::kCp437, 35, "hi there"},
      {"ansi", "\x1b[1;33mbright\x1b[0m \x1b[2J", TextCharset::kCp437, 35,
       "bright"},
      {"pcboard", "@X0Fwhite@x07", TextCharset::kCp437, 35, "white"},
      {"wwiv", "\0033red\0030", TextCharset::kCp437, 35, "red"},
      // Other control bytes, DEL and 255 dropped; a lone pipe stays.
      {"controls",
       "a\tb\x07"
       "c\x7f"
       "d\xff|e",
       TextCharset::kCp437, 35, "abcd|e"},
      // CP437 stays as sent; UTF-8 turned into it, '?' where it has none.
      {"cp437", "\x82t\xe9", TextCharset::kCp437, 35, "\x82t\xe9"},
      {"utf-8", "caf\xC3\xA9 \xE2\x96\x88 \xE2\x82\xAC", TextCharset::kUtf8, 35,
       "caf\x82 \xdb ?"},
      {"latin-1", "caf\xE9", TextCharset::kLatin1, 35, "caf\x82"},
      // Cut to the limit in characters; spaces at the start kept as the
      // caller typed them, those at the end dropped.
      {"utf-8 cut", "\xC3\xA9\xC3\xA9\xC3\xA9", TextCharset::kUtf8, 2,
       "\x82\x82"},
      {"handle", "a very long handle", TextCharset::kCp437, 12, "a very long"},
      {"leading spaces", "  indented  ", TextCharset::kCp437, 35, "  indented"},
      {"only codes", "|07\x1b[0m", TextCharset::kCp437, 35, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    char out[80];
    const std::size_t n =
        CleanNetText(c.in.data(), c.in.size(), c.charset, out, c.limit);
    EXPECT_EQ(std::string(out, n), c.out);
    EXPECT_EQ(out[n], '\0');
  }
}

}  // namespace
