/*
 * Checks that values come back from SettingsTable as a file holds them, and that saving and
 * loading agree on the layout. The table tests feed a file from memory, finish it and copy out
 * values, mostly through a helper with one shared table. The layout test goes full circle, from a
 * filled WallState to file bytes and back. The last test leaves the table out: LoadWall asks a
 * RecordingHost, whose call list shows keys, order and limits.
 */
#include "wall/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/recording_host.h"

namespace {

// One static table serves every call, so Clear comes first: the first line with a key counts, and
// a value left from the file before would win over the new one. `limit` may be 80 at most, as the
// buffer has 81 bytes with the terminator.
std::string Value(const std::string& file, const char* key, int limit = 80) {
  static SettingsTable table;
  table.Clear();
  table.Feed(file.data(), file.size());
  table.Finish();
  char buffer[81];
  table.Get(key, buffer, limit);
  return buffer;
}

TEST(SettingsTable, ReadsBackWhatTheSaveWrites) {
  const struct {
    const char* what;
    // A std::string, so that a file can hold NUL bytes; the two cases that do pass their lengths,
    // 14 and 17, as a plain literal would end at its first NUL.
    std::string file;
    const char* key;
    std::string value;
  } cases[] = {
      {"plain", "WhoSay1 = Bob\n", "WhoSay1", "Bob"},
      {"empty value", "WhoSay1 = \n", "WhoSay1", ""},
      {"verbatim, spaces kept", "WhatSay2 =  a = b  \n", "WhatSay2", " a = b  "},
      {"percent", "WhatSay3 = 100% %s\n", "WhatSay3", "100% %s"},
      {"CR LF line end", "WhoSay1 = Bob\r\nWhoSay2 = Al\r\n", "WhoSay2", "Al"},
      {"no final line end", "WhoSay1 = x\nScrolldelay = 12", "Scrolldelay",
       "12"},
      {"CP437 bytes", "WhatSay1 = \xB0\xB1\xB2\xFE\n", "WhatSay1",
       "\xB0\xB1\xB2\xFE"},
      // Keys match exactly: a number is never a prefix of another.
      {"no prefix match", "WhoSay12 = twelve\n", "WhoSay1", ""},
      {"after a longer key", "WhoSay12 = twelve\nWhoSay1 = one\n", "WhoSay1",
       "one"},
      {"case matters", "whosay1 = low\n", "WhoSay1", ""},
      {"no zero in front", "WhoSay01 = zero\n", "WhoSay1", ""},
      {"no more after", "WhoSay1x = more\n", "WhoSay1", ""},
      {"no thirteenth", "WhatSay13 = over\n", "WhatSay1", ""},
      {"no number", "WhoSay = none\n", "WhoSay", ""},
      {"a key read", "WhatSay12 = last\nScrolldelay = 1\n", "WhatSay12",
       "last"},
      {"longer than any key", "Scrolldelay1 = x\nScrolldelay = y\n",
       "Scrolldelay", "y"},
      {"first line counts", "WhoSay1 = first\nWhoSay1 = second\n", "WhoSay1",
       "first"},
      {"comment is no key", ";WhoSay1 = hidden\n", "WhoSay1", ""},
      {"no \" = \"", "WhoSay1 =x\nWhoSay1=y\n", "WhoSay1", ""},
      {"missing key", "WhoSay2 = b\n", "WhoSay1", ""},
      {"empty file", "", "WhoSay1", ""},
      {"NUL cuts the value", std::string("WhoSay1 = a\0b\n", 14), "WhoSay1",
       "a"},
      {"NUL line before", std::string("\0\0\0\nWhoSay1 = ok\n", 17),
       "WhoSay1", "ok"},
      {"a CR mid-line stays", "WhoSay1 = a\rb\n", "WhoSay1", "a\rb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value(c.file, c.key), c.value) << c.what;
  }
}

TEST(SettingsTable, CutsToTheLimitAndSurvivesHugeLines) {
  EXPECT_EQ(Value("WhoSay1 = " + std::string(50, 'n') + "\n", "WhoSay1", 12),
            std::string(12, 'n'));
  EXPECT_EQ(Value("WhoSay1 = abc\n", "WhoSay1", 0), "");

  // A line far longer than any value is cut, and the next line still reads.
  const std::string huge = "WhatSay1 = " + std::string(1 << 20, 'h') +
                           "\r\nWhatSay2 = after\r\n" +
                           std::string(100000, 'j') + "\nWhatSay3 = end";
  EXPECT_EQ(Value(huge, "WhatSay1", 35), std::string(35, 'h'));
  EXPECT_EQ(Value(huge, "WhatSay2"), "after");
  // The 100000 characters before this line have no key, and the line itself has no line end, so it
  // is Finish that takes it.
  EXPECT_EQ(Value(huge, "WhatSay3"), "end");
}

TEST(SettingsTable, ASysopsNotesDoNotCrowdOutTheWall) {
  std::string file;
  for (int n = 0; n < 5000; ++n) {
    file += "Note" + std::to_string(n) + " = kept by hand\n";
  }
  // Behind 5000 other keys, a reader that kept the first keys it met, whatever their names, would
  // miss these two.
  file += "WhoSay1 = still read\nScrolldelay = and this\n";
  EXPECT_EQ(Value(file, "WhoSay1"), "still read");
  EXPECT_EQ(Value(file, "Scrolldelay"), "and this");
}

TEST(SettingsTable, FeedingInPiecesReadsTheSame) {
  const std::string file = "WhoSay1 = one\r\nWhatSay1 = two\r\nScrolldelay = 3";
  SettingsTable table;
  // Each Feed points at the loop's own copy of one byte, so the table must keep the partial line
  // itself, and CR and LF arrive in separate calls.
  for (char c : file) table.Feed(&c, 1);
  table.Finish();
  char buffer[81];
  table.Get("WhoSay1", buffer, 80);
  EXPECT_STREQ(buffer, "one");
  table.Get("WhatSay1", buffer, 80);
  EXPECT_STREQ(buffer, "two");
  table.Get("Scrolldelay", buffer, 80);
  EXPECT_STREQ(buffer, "3");
}

TEST(SettingsLayout, EveryValueASaveWritesReadsBackIntoItsOwnPlace) {
  // A value of each key's own, at its limit: a key read into another's place,
  // or cut short, or a line the save left out, shows.
  WallState written{};
  for (int n = 1; n <= kWallSize; ++n) {
    // The padding fills the limits exactly: 3 + 9 = 12 characters for a name, 5 + 30 = 35 for a
    // text. Its trailing spaces must survive too.
    std::snprintf(written.list.Entry(n).name, sizeof written.list.Entry(n).name,
                  "who%-9d", n);
    std::snprintf(written.list.Entry(n).text, sizeof written.list.Entry(n).text,
                  "what %-30d", n);
  }
  std::snprintf(written.pauseSetting, sizeof written.pauseSetting, "delay67890");
  static char file[kSettingsFileCapacity];
  const std::size_t length = FormatSettingsFile(written, file);
  // Headings of 2, 2 and 4 lines and 12 + 12 + 1 value lines.
  EXPECT_EQ(std::count(file, file + length, '\n'), 33);

  SettingsTable table;
  table.Feed(file, length);
  table.Finish();
  WallState read{};
  TakeWall(table, read);
  const struct {
    const char* key;
    std::string want;
  } cases[] = {
      {"WhoSay1", written.list.Entry(1).name},
      {"WhoSay12", written.list.Entry(12).name},
      {"WhatSay1", written.list.Entry(1).text},
      {"WhatSay12", written.list.Entry(12).text},
      {"Scrolldelay", "delay67890"},
  };
  for (const auto& c : cases) {
    char key[16];
    int slot = 0;
    // The comma fills `key` for the current slot before strcmp looks at it. WhoSay12 stops the
    // search at 11, WhatSay1 at 12, Scrolldelay at 24; an unknown key runs on to 25.
    while (slot < kSettingsKeyCount &&
           (SettingsKey(slot, key), std::strcmp(key, c.key) != 0)) {
      ++slot;
    }
    // Ends the test before SettingsValue is given a slot past the last.
    ASSERT_LT(slot, kSettingsKeyCount) << c.key;
    EXPECT_EQ(SettingsValue(read, slot), c.want) << c.key;
  }
  // Both sides go through SettingsValue, so two slots exchanged there might not show; the named
  // cases above tie keys to fields.
  for (int slot = 0; slot < kSettingsKeyCount; ++slot) {
    EXPECT_STREQ(SettingsValue(read, slot), SettingsValue(written, slot))
        << slot;
  }
  EXPECT_EQ(read.pauseCount, 5250 * 10);
}

TEST(LoadWall, ReadsEveryKeyInOrderWithItsLimit) {
  RecordingHost host;
  host.settings = {{"WhoSay1", "Oldest"},
                   {"WhoSay12", std::string(20, 'N')},
                   {"WhatSay1", "first words"},
                   {"WhatSay12", std::string(50, 'T')},
                   {"Scrolldelay", "far too long a setting"}};
  WallState state{};
  LoadWall(host, state);

  EXPECT_EQ(host.calls.size(), 25u);
  EXPECT_EQ(host.calls.front(), "ReadSetting QUIPWALL WhoSay1 12");
  EXPECT_EQ(host.calls[11], "ReadSetting QUIPWALL WhoSay12 12");
  EXPECT_EQ(host.calls[12], "ReadSetting QUIPWALL WhatSay1 35");
  EXPECT_EQ(host.calls[23], "ReadSetting QUIPWALL WhatSay12 35");
  EXPECT_EQ(host.calls.back(), "ReadSetting QUIPWALL Scrolldelay 10");

  EXPECT_STREQ(state.list.Entry(1).name, "Oldest");
  EXPECT_STREQ(state.list.Entry(1).text, "first words");
  EXPECT_EQ(state.list.Entry(12).name, std::string(12, 'N'));
  EXPECT_EQ(state.list.Entry(12).text, std::string(35, 'T'));
  EXPECT_STREQ(state.list.Entry(5).name, "");
  EXPECT_STREQ(state.pauseSetting, "far too lo");
  // Ten characters, as cut, times 5250; the uncut 22 would give 115500.
  EXPECT_EQ(state.pauseCount, 52500);
}

}  // namespace
