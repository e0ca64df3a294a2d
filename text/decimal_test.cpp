/*
 * Checks the two decimal writers against tables of values and their expected text. Each case fills
 * a buffer with '#', writes into it and compares both the digits and the byte just after them, so
 * a stray terminator or an extra digit fails. ReadDecimalDigits is not exercised here.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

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
    // One byte more than the longest number, so even the ten digits of 4294967295 leave a '#'
    // behind them to check.
    char out[kMostDecimalDigits + 1];
    std::fill(std::begin(out), std::end(out), '#');
    const std::size_t n = PutDecimal(c.value, out);
    EXPECT_EQ(std::string(out, n), c.written);
    if (n < sizeof out) {
      EXPECT_EQ(out[n], '#') << "wrote past its digits";
    }
  }
}

TEST(PutDecimalDigits, FillsItsWidthExactly) {
  const struct {
    std::uint32_t value;
    std::size_t count;
    const char* written;
  } cases[] = {
      // Zeros in front up to the width.
      {0, 2, "00"},
      {7, 2, "07"},
      {59, 2, "59"},
      {1970, 4, "1970"},
      {42, 4, "0042"},
      // A wider value keeps its last digits: the field never grows.
      {12345, 4, "2345"},
      {4294967295u, 10, "4294967295"},
  };
  for (const auto& c : cases) {
    char out[kMostDecimalDigits + 1];
    std::fill(std::begin(out), std::end(out), '#');
    // Nothing is returned here, so the expected width is the case's own `count`.
    PutDecimalDigits(c.value, c.count, out);
    EXPECT_EQ(std::string(out, c.count), c.written) << c.value;
    if (c.count < sizeof out) {
      EXPECT_EQ(out[c.count], '#') << "wrote past its width";
    }
  }
}

}  // namespace
