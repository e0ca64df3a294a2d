#include "wall/wall_list.h"

#include <gtest/gtest.h>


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

}  // namespace
