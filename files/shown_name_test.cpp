#include "files/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShowName, PrintsNoByteATerminalWouldTakeAsControl) {
  struct Case {
    const char* why;
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain", "outb/00010064.pnt/6759a1b2.pkt",
       "outb/00010064.pnt/6759a1b2.pkt"},
      // A title and a clear screen, as another board could name a packet.
      {"escape sequences", "a\x1b]0;owned\x07\x1b[2Jb.pkt",
       "a\\x1b]0;owned\\x07\\x1b[2Jb.pkt"},
      // A C1 CSI and a UTF-8 one, which some terminals honour too.
      {"eight bits", "\x9b" "2J\xc2\x9b.pkt", "\\x9b2J\\xc2\\x9b.pkt"},
      {"backslash", "a\\x1b.pkt", "a\\\\x1b.pkt"},
      {"delete and tab", "a\x7f\tb", "a\\x7f\\x09b"},
  };
  for (const Case& c : cases) {
    char out[kShownNameSize];
    EXPECT_EQ(ShowName(c.name.c_str(), out), std::string(c.shown)) << c.why;
  }
}

TEST(ShowName, CutsALongNameWithinItsRoom) {
  const std::string name(kShownNameSize, '\x1b');
  char out[kShownNameSize];
  const std::string shown = ShowName(name.c_str(), out);
  EXPECT_LT(shown.size(), kShownNameSize);
  EXPECT_EQ(shown.substr(shown.size() - 7), "\\x1b...");
}

}  // namespace
