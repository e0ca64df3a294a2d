/*
 * Checks both directions of the log's line format: LogLine values are formatted and compared byte
 * for byte with the expected text, and texts are parsed and either accepted or refused. Small
 * helpers build a LogLine and turn it into a string, so the cases can sit in tables. Round trips
 * format a line, parse it without its LF and format the result again, so a field lost or changed
 * on the way shows as a different string. Lines from the network and files set aside have tests of
 * their own, because they use the node, user and text places differently.
 */
#include "files/log_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each copy stops one byte short of its array, and LogLine starts zeroed, so the last byte stays a
// terminator; a longer string is silently cut to what the field holds.
LogLine Line(long long time, LogLine::Kind kind, long long node,
             const std::string& user, const std::string& handle,
             const std::string& text) {
  LogLine line;
  line.time = time;
  line.kind = kind;
  line.node = node;
  std::strncpy(line.user, user.c_str(), sizeof line.user - 1);
  std::strncpy(line.handle, handle.c_str(), sizeof line.handle - 1);
  std::strncpy(line.text, text.c_str(), sizeof line.text - 1);
  return line;
}

// `line` as the removal of the copy `copyUser` added at `copyTime`.
LogLine OfCopy(LogLine line, long long copyTime, const std::string& copyUser) {
  // Any time from 0 up makes FormatLogLine write the two extra fields of a removal, so 0 is a real
  // time, 1970-01-01T00:00:00Z; only a negative one leaves them out.
  line.copyTime = copyTime;
  std::strncpy(line.copyUser, copyUser.c_str(), sizeof line.copyUser - 1);
  return line;
}

// Takes the returned length, which counts the LF, rather than stopping at the terminator, so the
// length is tested along with the bytes.
std::string Formatted(const LogLine& line) {
  char out[kLogLineCapacity];
  const std::size_t length = FormatLogLine(line, out);
  return std::string(out, length);
}

// Cleaning comes before the dash rule: "\x1b--" loses its ESC, is then dashes alone and gains one,
// giving "---". Only the control byte itself goes, so "[2J" after an ESC stays as text.
TEST(LogLine, WritesTabSeparatedFieldsCleanedAsTypedText) {
  const std::string user40(40, 'u');
  const struct {
    const char* label;
    LogLine line;
    std::string text;
  } cases[] = {
      {"a caller's line",
       Line(1798034709, LogLine::kAdd, 3, "jq\xFE", "Neo", "100% %s <b>&"),
       "2026-12-23T14:05:09Z\tadd\t3\tjq\xFE\tNeo\t100% %s <b>&\n"},
      {"a removal, no board behind it",
       Line(0, LogLine::kRemove, -1, "", "kit", "gone"),
       "1970-01-01T00:00:00Z\tremove\t-\t-\tkit\tgone\n"},
      {"tabs, line ends and controls dropped, CP437 and spaces kept",
       Line(0, LogLine::kAdd, 0, "Ja\tne\x1b[2J Q\x7F", "a\rb\xFF",
            "x\ny\x01 \x82\xDB"),
       "1970-01-01T00:00:00Z\tadd\t0\tJane[2J Q\tab\txy \x82\xDB\n"},
      {"a user of nothing printable is none",
       Line(0, LogLine::kAdd, 12, "\t\r\n", "", ""),
       "1970-01-01T00:00:00Z\tadd\t12\t-\t\t\n"},
      {"a long user cut to its limit",
       Line(0, LogLine::kAdd, -1, user40 + "XYZ", "h", "t"),
       "1970-01-01T00:00:00Z\tadd\t-\t" + user40 + "\th\tt\n"},
      // "-" is no user: a name of dashes alone gets one more.
      {"a user named -", Line(0, LogLine::kAdd, 1, "-", "h", "t"),
       "1970-01-01T00:00:00Z\tadd\t1\t--\th\tt\n"},
      {"a user named --", Line(0, LogLine::kAdd, 1, "\x1b--", "h", "t"),
       "1970-01-01T00:00:00Z\tadd\t1\t---\th\tt\n"},
      {"a removal that names its copy",
       OfCopy(Line(0, LogLine::kRemove, -1, "", "kit", "gone"), 1798034709, "jq"),
       "1970-01-01T00:00:00Z\tremove\t-\t-\tkit\tgone\t2026-12-23T14:05:09Z\tjq\n"},
      {"the copy of no user named",
       OfCopy(Line(0, LogLine::kRemove, -1, "", "kit", "gone"), 0, ""),
       "1970-01-01T00:00:00Z\tremove\t-\t-\tkit\tgone\t1970-01-01T00:00:00Z\t-\n"},
      {"a line the flood limit met", Line(0, LogLine::kSeen, -1, "jq", "h", "t"),
       "1970-01-01T00:00:00Z\tseen\t-\tjq\th\tt\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Formatted(c.line), c.text) << c.label;
  }
}

TEST(LogLine, ALineFromAnotherBoardNamesItsOriginAndPostedTime) {
  LogLine line = Line(1798034709, LogLine::kNet, -1, "", "ann", "hi \x82");
  std::strcpy(line.origin, "21:1/101.2");
  line.posted = 1798034700;
  const std::string written = Formatted(line);
  EXPECT_EQ(written,
            "2026-12-23T14:05:09Z\tnet\t21:1/101.2\t2026-12-23T14:05:00Z\tann"
            "\thi \x82\n");
  LogLine read;
  // ParseLogLine takes a line without its LF, hence the size less one; with the LF left in, the
  // last field would hold a control byte and be refused.
  ASSERT_TRUE(ParseLogLine(written.data(), written.size() - 1, read));
  EXPECT_EQ(read.kind, LogLine::kNet);
  EXPECT_STREQ(read.origin, "21:1/101.2");
  EXPECT_EQ(read.posted, 1798034700);
  EXPECT_EQ(Formatted(read), written);
  const std::string time = "2026-12-23T14:05:09Z";
  // The second text fails on its time, not its origin: "3" is digits alone and passes as an
  // address, but "jq" stands where the posted time must be.
  for (const std::string& text : {
           time + "\tnet\t21:1/101\t-\tann\thi",         // no posted time
           time + "\tnet\t3\tjq\tann\thi",
           time + "\tnet\tsomewhere\t" + time + "\tann\thi",  // no address
       }) {
    EXPECT_FALSE(ParseLogLine(text.data(), text.size(), read)) << text;
  }
}

// The reason is exactly kReasonLimit bytes, 159, so it must come through uncut; one more "w" below
// makes 160, which the parser refuses. The text is left empty because the reason is written in its
// place.
TEST(LogLine, AFileSetAsideNamesWhereItCameFromItsNameAndWhy) {
  LogLine line = Line(1798034709, LogLine::kBad, -1, "", "QUIPWALL.BAD/a\x1b.pkt", "");
  std::strcpy(line.origin, "21:1/102");
  const std::string why(LogLine::kReasonLimit, 'w');
  std::strcpy(line.reason, why.c_str());
  const std::string written = Formatted(line);
  EXPECT_EQ(written, "2026-12-23T14:05:09Z\tbad\t21:1/102\t-\tQUIPWALL.BAD/a.pkt\t" +
                         why + "\n");
  LogLine read;
  ASSERT_TRUE(ParseLogLine(written.data(), written.size() - 1, read));
  EXPECT_EQ(read.kind, LogLine::kBad);
  EXPECT_STREQ(read.origin, "21:1/102");
  EXPECT_STREQ(read.user, "");
  EXPECT_STREQ(read.reason, why.c_str());
  EXPECT_EQ(Formatted(read), written);
  const std::string time = "2026-12-23T14:05:09Z";
  for (const std::string& text : {
           time + "\tbad\t21:1/102\tjq\tx.pkt\twhy",  // a user
           time + "\tbad\t21:1/102\t-\tx.pkt\t" + why + "w",  // too long
       }) {
    EXPECT_FALSE(ParseLogLine(text.data(), text.size(), read)) << text;
  }
}

// Forty dashes are the longest user and the edge of the dash rule: they are written as 41, and
// reading takes one off again. So 41 bytes are allowed for dashes only, and the refused lines
// below try 41 of "u" and 42 dashes.
TEST(LogLine, ReadsBackWhatItWritesAndNothingElse) {
  const std::string user40(40, '-');
  for (const LogLine& original : {
           Line(1798034709, LogLine::kRemove, 42, "jq\xFE", "Neo", "a \xB0 text"),
           OfCopy(Line(1798034709, LogLine::kRemove, -1, "", "Neo", "t"), 60, "--"),
           Line(0, LogLine::kSeen, 3, "-", "Neo", "t"),
           Line(0, LogLine::kAdd, 3, user40, "Neo", "t"),
       }) {
    const std::string written = Formatted(original);
    const std::string line = written.substr(0, written.size() - 1);
    // One CR before the LF is dropped in reading, so both forms must give the same line. A second
    // CR would stay in the last field as a control byte, which is why "\r\r" is among the refused
    // lines.
    for (const std::string& text : {line, line + "\r"}) {
      LogLine read;
      ASSERT_TRUE(ParseLogLine(text.data(), text.size(), read)) << text;
      EXPECT_EQ(Formatted(read), written);
      EXPECT_STREQ(read.user, original.user) << text;
      EXPECT_STREQ(read.copyUser, original.copyUser) << text;
      EXPECT_EQ(read.copyTime, original.copyTime) << text;
    }
  }
  LogLine none;
  // Handle and text may be empty, unlike the user, which needs at least its "-".
  const std::string empty = "1970-01-01T00:00:00Z\tadd\t-\t-\t\t";
  ASSERT_TRUE(ParseLogLine(empty.data(), empty.size(), none));
  EXPECT_EQ(none.node, -1);
  EXPECT_STREQ(none.user, "");

  const std::string time = "2026-12-23T14:05:09Z";
  // Each text breaks one rule of an otherwise good line. Nine fields are caught differently from
  // five or seven: splitting stops at eight, and the eighth then does not reach the end of the
  // line.
  for (const std::string& text : {
           time + "\tadd\t3\tjq\tNeo",                      // five fields
           time + "\tadd\t3\tjq\tNeo\ttext\tmore",          // seven
           time + "\tedit\t3\tjq\tNeo\ttext",               // no such kind
           time.substr(0, 16) + "\tadd\t3\tjq\tNeo\ttext",  // a cut time
           time + "\tadd\t03\tjq\tNeo\ttext",               // never written so
           time + "\tadd\t-1\tjq\tNeo\ttext",
           time + "\tadd\t\tjq\tNeo\ttext",
           time + "\tadd\t3\t\tNeo\ttext",        // an empty user
           time + "\tadd\t3\tj\x1bq\tNeo\ttext",  // a control byte
           time + "\tadd\t3\tjq\tNeo\ttext\r\r",
           time + "\tadd\t3\t" + std::string(41, 'u') + "\tNeo\ttext",
           time + "\tadd\t3\t" + std::string(42, '-') + "\tNeo\ttext",
           // Only a removal names a copy, and then both its time and user.
           time + "\tadd\t3\tjq\tNeo\ttext\t" + time + "\tjq",
           time + "\tremove\t-\t-\tNeo\ttext\t" + time,
           time + "\tremove\t-\t-\tNeo\ttext\t" + time + "\tjq\tmore",
           time + "\tremove\t-\t-\tNeo\ttext\tyesterday\tjq",
           time + "\tremove\t-\t-\tNeo\ttext\t" + time + "\t",
       }) {
    LogLine read;
    EXPECT_FALSE(ParseLogLine(text.data(), text.size(), read)) << text;
  }
}

}  // namespace
