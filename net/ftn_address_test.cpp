#include "net/ftn_address.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FtnAddress, ReadsWhatItWritesAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    FtnAddress address;
    const char* written;  // how it is written back, when read
  } cases[] = {
      // A node, a point, the largest parts.
      {"21:1/100", true, {21, 1, 100, 0}, "21:1/100"},
      {"21:1/100.1", true, {21, 1, 100, 1}, "21:1/100.1"},
      {"65535:65535/65535.65535",
       true,
       {65535, 65535, 65535, 65535},
       "65535:65535/65535.65535"},
      // Point 0 is the node, written without it; node 0 is a net's host.
      {"21:1/100.0", true, {21, 1, 100, 0}, "21:1/100"},
      {"2:5020/0", true, {2, 5020, 0, 0}, "2:5020/0"},
      // Cut short, a part missing, out of range, zone or net 0, junk.
      {"21:1", false, {}, nullptr},
      {"21:1/", false, {}, nullptr},
      {"21:1/100.", false, {}, nullptr},
      {"21/100", false, {}, nullptr},
      {"21:65536/1", false, {}, nullptr},
      {"21:0123456/1", false, {}, nullptr},
      {"0:1/100", false, {}, nullptr},
      {"21:0/100", false, {}, nullptr},
      {"21:1/100@fidonet", false, {}, nullptr},
      {" 21:1/100", false, {}, nullptr},
      {"21:-1/100", false, {}, nullptr},
      {"", false, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FtnAddress read{9, 9, 9, 9};
    ASSERT_EQ(ParseFtnAddress(c.text, read), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(read == c.address);
    char out[kFtnAddressTextLimit + 1];
    FormatFtnAddress(read, out);
    EXPECT_STREQ(out, c.written);
  }
}

TEST(FtnAddress, PatternsMatchTheirAddressesOnly) {
  struct Case {
    const char* pattern;
    const char* address;
    bool matches;
  } cases[] = {
      // A node: itself and its points, no other node.
      {"21:1/666", "21:1/666", true},
      {"21:1/666", "21:1/666.3", true},
      {"21:1/666", "21:1/667", false},
      {"21:1/666", "22:1/666", false},
      // A point alone.
      {"21:1/666.2", "21:1/666.2", true},
      {"21:1/666.2", "21:1/666", false},
      {"21:1/666.*", "21:1/666.9", true},
      // A whole net, a whole zone.
      {"21:5/*", "21:5/1", true},
      {"21:5/*", "21:5/77.1", true},
      {"21:5/*", "21:6/1", false},
      {"21:*", "21:9/9.9", true},
      {"21:*", "22:9/9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.address);
    FtnPattern pattern;
    ASSERT_TRUE(ParseFtnPattern(c.pattern, std::strlen(c.pattern), pattern));
    FtnAddress address;
    ASSERT_TRUE(ParseFtnAddress(c.address, address));
    EXPECT_EQ(Matches(pattern, address), c.matches);
  }
  // Stars only at the end, and only whole parts.
  for (const char* bad : {"21:*/5", "*:1/1", "21:5/1*", "21:5/*.1", "21:5/"}) {
    FtnPattern pattern;
    EXPECT_FALSE(ParseFtnPattern(bad, std::strlen(bad), pattern)) << bad;
  }
}

}  // namespace
