/*
 * Checks both directions of the UTC time conversion against fixed pairs of seconds and text, then
 * the clamping at both ends, then a list of texts the parser must refuse.
 */
#include "text/utc_time.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(UtcTime, WritesAndReadsTheCalendar) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1798034709, "2026-12-23T14:05:09Z"},
      // Leap days: every fourth year, but not 2100; 2000 is one.
      {951782400, "2000-02-29T00:00:00Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {kLastUtcSecond, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    char text[kUtcTimeLength + 1];
    FormatUtcTime(c.seconds, text);
    EXPECT_STREQ(text, c.text) << c.seconds;
    // No case expects -1, so a parse that returned true without writing a result would show in the
    // comparison below.
    long long seconds = -1;
    EXPECT_TRUE(ParseUtcTime(c.text, std::strlen(c.text), seconds)) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
  // Times the log cannot write are held at its ends.
  char text[kUtcTimeLength + 1];
  FormatUtcTime(-1, text);
  EXPECT_STREQ(text, "1970-01-01T00:00:00Z");
  FormatUtcTime(kLastUtcSecond + 1, text);
  EXPECT_STREQ(text, "9999-12-31T23:59:59Z");
}

TEST(UtcTime, ReadsNothingButATimeThatExists) {
  // The text ending in "+" has the full 20 characters, so only the test of the last character can
  // refuse it. "+026" shows that a sign does not pass for a digit.
  for (const char* text : {
           "2026-02-29T00:00:00Z",  // no leap year
           "2100-02-29T00:00:00Z",  // nor is 2100
           "2026-04-31T00:00:00Z",
           "2026-13-01T00:00:00Z",
           "2026-00-10T00:00:00Z",
           "2026-12-00T00:00:00Z",
           "2026-12-23T24:00:00Z",
           "2026-12-23T23:60:00Z",
           "2026-12-23T23:59:60Z",  // a leap second: never written
           "1969-12-31T23:59:59Z",
           "2026-12-23 14:05:09Z",
           "2026-12-23T14:05:09+",
           "2026-12-23T14:05:09",
           "2026-12-23T14:05:09ZZ",
           "+026-12-23T14:05:09Z",
           "2026-12-2xT14:05:09Z",
       }) {
    long long seconds = 0;
    EXPECT_FALSE(ParseUtcTime(text, std::strlen(text), seconds)) << text;
  }
}

}  // namespace
