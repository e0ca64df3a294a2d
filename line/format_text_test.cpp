/*
 * Joins the pieces of a split back into the text they stand for, and writes decimals into a buffer
 * filled with '#', so that both the digits and the byte after them can be checked.
 */
#include "line/format_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Head and value go by their lengths, the tail up to its terminator: %c with "Quip" gives a value
// length of 1, so only Q appears.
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

TEST(PutDecimal, WritesEveryDigitAndNothingMore) {
  const struct {
    std::uint32_t value;
    const char* written;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {25, "25"},
      {80, "80"},
      {4294967295u, "4294967295"},
  };
  for (const auto& c : cases) {
    // One byte more than kMostDecimalDigits, so a '#' is left after the longest number too.
    char out[kMostDecimalDigits + 1];
    std::fill(std::begin(out), std::end(out), '#');
    const std::size_t n = PutDecimal(c.value, out);
    EXPECT_EQ(std::string(out, n), c.written);
    if (n < sizeof out) {
      EXPECT_EQ(out[n], '#') << "wrote past its digits";
    }
  }
}

}  // namespace
