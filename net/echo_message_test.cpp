#include "net/echo_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EchoText, WrittenReadsBack) {
  EchoPost post;
  post.area = "QUIPWALL";
  post.address = {21, 1, 100, 1};
  post.serial = 0x2a;
  // A western offset with a half hour shows that the sign covers the minutes too: -330 must be
  // written as `-0530` and read back as -330.
  post.utcOffsetMinutes = -(5 * 60 + 30);
  post.text = "hello \x82 world";
  post.origin = "The Wall BBS";
  char out[512];
  const std::size_t n = WriteEchoText(post, out, sizeof out);
  // The whole text is compared, so a change in the order of the control lines, or in the empty
  // line before the tear line, fails here.
  EXPECT_EQ(std::string(out, n),
            "AREA:QUIPWALL\r\001MSGID: 21:1/100.1 0000002a\r\001TZUTC: -0530\r"
            "\001CHRS: CP437 2\rhello \x82 world\r\r--- quipwall\r"
            " * Origin: The Wall BBS (21:1/100.1)\r");
  EchoText read;
  ReadEchoText(out, n, read);
  EXPECT_TRUE(read.echomail);
  EXPECT_STREQ(read.area, "QUIPWALL");
  EXPECT_STREQ(read.msgId, "21:1/100.1 0000002a");
  EXPECT_TRUE(read.msgIdHasAddress);
  EXPECT_TRUE(read.msgIdAddress == (FtnAddress{21, 1, 100, 1}));
  EXPECT_TRUE(read.hasOrigin);
  EXPECT_TRUE(read.originAddress == (FtnAddress{21, 1, 100, 1}));
  EXPECT_EQ(read.utcOffsetMinutes, -330);
  // Built from pointer and length, as `firstLine` is not promised a NUL.
  EXPECT_EQ(std::string(read.firstLine, read.firstLineLength),
            "hello \x82 world");
  // Too small a room writes nothing.
  EXPECT_EQ(WriteEchoText(post, out, 40), 0u);
}

TEST(EchoText, ControlLinesAsOtherSoftwareWritesThem) {
  struct Case {
    const char* why;
    std::string text;
    bool echomail;
    std::string msgId;
    bool hasOffset;
    int offset;
    TextCharset charset;
    std::string first;
    std::string origin;  // "" when none read
  } cases[] = {
      // A plus sign, LF after CR, soft CRs, a tosser's SEEN-BY and PATH.
      {"plus and LF",
       "AREA:quipwall\r\n\001MSGID: 2:5020/1@fidonet 1234abcd\r\n"
       "\001TZUTC: +0100\r\nfirst\x8D line\r\nsecond\r--- X\r"
       " * Origin: Elsewhere (2:5020/1.0@fidonet)\rSEEN-BY: 5020/1\r"
       "\001PATH: 5020/1\r",
       true, "2:5020/1@fidonet 1234abcd", true, 60, TextCharset::kCp437,
       "first line", "2:5020/1"},
      // TZUTC's own form, west; UTF-8; an empty line and a kludge first.
      {"west utf-8",
       "AREA:QUIPWALL\r\001TZUTC: -0800\r\001CHRS: UTF-8 4\r\r\001PID: x\r"
       "caf\xC3\xA9\r",
       true, "", true, -480, TextCharset::kUtf8, "caf\xC3\xA9", ""},
      // A TZUTC that is no offset is not one.
      {"bad offset", "AREA:QUIPWALL\r\001TZUTC: 25:00\rtext\r", true, "", false,
       0, TextCharset::kCp437, "text", ""},
      // Netmail: no AREA line first.
      {"netmail", "\001MSGID: 21:1/1 1\rAREA:QUIPWALL\r", false, "21:1/1 1",
       false, 0, TextCharset::kCp437, "AREA:QUIPWALL", ""},
      // A MSGID keeps only its printable bytes.
      {"msgid controls",
       "AREA:X\r\001MSGID: 21:1/5\t 1\033\177"
       "2\rhi\r",
       true, "21:1/5 12", false, 0, TextCharset::kCp437, "hi", ""},
      // An origin line with parentheses in its text.
      {"origin parens", "AREA:X\rhi\r * Origin: The (Best) BBS (21:3/4)\r",
       true, "", false, 0, TextCharset::kCp437, "hi", "21:3/4"},
      // An address of older software, no zone: the reader completes it.
      {"origin of no zone", "AREA:X\rhi\r * Origin: Old BBS (1/666)\r", true,
       "", false, 0, TextCharset::kCp437, "hi", "0:1/666"},
      // 0x8D is a soft CR only where no CHRS names the set: CP437's ì, a
      // byte of a UTF-8 character, wherever the CHRS line stands.
      {"0x8D in CP437", "AREA:X\r\001CHRS: CP437 2\rcaf\x8D au lait\r", true,
       "", false, 0, TextCharset::kCp437, "caf\x8D au lait", ""},
      {"0x8D in UTF-8", "AREA:X\r\001CHRS: UTF-8 4\r\xC4\x8D" "au\r", true, "",
       false, 0, TextCharset::kUtf8, "\xC4\x8D" "au", ""},
      {"CHRS after the text", "AREA:X\rcaf\x8D\r\001CHRS: CP437 2\r", true,
       "", false, 0, TextCharset::kCp437, "caf\x8D", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EchoText read;
    ReadEchoText(c.text.data(), c.text.size(), read);
    EXPECT_EQ(read.echomail, c.echomail);
    EXPECT_EQ(read.msgId, c.msgId);
    EXPECT_EQ(read.hasUtcOffset, c.hasOffset);
    if (c.hasOffset) {
      EXPECT_EQ(read.utcOffsetMinutes, c.offset);
    }
    EXPECT_EQ(read.charset, c.charset);
    EXPECT_EQ(std::string(read.firstLine, read.firstLineLength), c.first);
    EXPECT_EQ(read.hasOrigin, !c.origin.empty());
    if (!c.origin.empty()) {
      char where[kFtnAddressTextLimit + 1];
      FormatFtnAddress(read.originAddress, where);
      EXPECT_EQ(where, c.origin);
    }
  }
}

// The refused rows each break one thing: a day the month lacks, a month name that is not English,
// an hour of 24, an empty text. The form without seconds gives a value 6 lower than the same date
// with `:06`.
TEST(PackedDate, ReadsBothFormsAndWritesOne) {
  struct Case {
    const char* date;
    bool ok;
    long long seconds;
  } cases[] = {
      {"24 Dec 26  04:05:06", true, 1798085106},
      {"01 Jan 80  00:00:00", true, 315532800},
      {"Thu 24 Dec 26 04:05", true, 1798085100},  // SEAdog's form
      {"31 Feb 26  00:00:00", false, 0},
      {"24 Dez 26  04:05:06", false, 0},
      {"24 Dec 26  24:05:06", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    // No row expects -1, so a call that reports success without storing a value fails the
    // comparison.
    long long seconds = -1;
    ASSERT_EQ(ReadPackedDate(c.date, seconds), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(seconds, c.seconds);
  }
  char out[20];
  FormatPackedDate(1798085106, out);
  EXPECT_STREQ(out, "24 Dec 26  04:05:06");
}

}  // namespace
