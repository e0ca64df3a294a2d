#include "wall/wall_list.h"

#include <gtest/gtest.h>

#include <string>

#include "host/recording_host.h"

namespace {

TEST(PauseTable, OnlyTheLengthOfTheSettingCounts) {
  const struct {
    const char* setting;
    PauseCount count;
  } cases[] = {
      // Empty is the default, between three and four characters.
      {"", 17500},
      // "0" is one character like any other, not the default.
      {"0", 5250},
      {"x", 5250},
      {"99", 10500},
      {"abc", 15750},
      {"    ", 21000},
      {"12345", 26250},
      {"123456", 31500},
      {"1234567", 36750},
      {"12345678", 42000},
      {"123456789", 47250},
      {"zzzzzzzzzz", 52500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PauseTable(c.setting), c.count) << '"' << c.setting << '"';
  }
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
  EXPECT_EQ(state.pauseCount, 52500);
}

}  // namespace
