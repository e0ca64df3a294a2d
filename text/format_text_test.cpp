#include "text/format_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Sent(const char* format, const char* value) {
  const FormatPieces p = SplitFormat(format, value);
  return std::string(p.head, p.headLength) +
         std::string(p.value, p.valueLength) + p.tail;
}

TEST(SplitFormat, PutsTheValueInPlaceAndNothingElse) {
  const struct {
    const char* format;
    const char* value;
    const char* sent;
  } cases[] = {
      {"\x1b[0;36m%s", "Bob", "\x1b[0;36mBob"},
      {"\x1b[1;34m%c", "Quip", "\x1b[1;34mQ"},
      {"no placeholder", "ignored", "no placeholder"},
      {"%s!", nullptr, "!"},
      {"%c", "", ""},
      // A caller's text is only ever a value: nothing in it is a format.
      {"<%s>", "%s %c %n %%", "<%s %c %n %%>"},
      // Only the first placeholder is one.
      {"%s and %s", "a", "a and %s"},
      {"100%", "x", "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sent(c.format, c.value), c.sent) << c.format;
  }
}

}  // namespace
