#include "sysop/flood_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/log_line.h"
#include "tests/board_folder.h"

namespace {

constexpr long long kNow = 1798034709;

TEST(FloodLimit, TheWaitRunsFromTheLastLineAndIsToldInWholeMinutes) {
  const struct {
    const char* label;
    long long lastAdded;
    int limitMinutes;
    long long seconds;
    int minutes;
  } cases[] = {
      {"a minute ago, limit 15", kNow - 60, 15, 840, 14},
      {"just now", kNow, 15, 900, 15},
      {"a second into the wait", kNow - 1, 15, 899, 15},
      {"one second left", kNow - 899, 15, 1, 1},
      {"the limit just over", kNow - 900, 15, 0, 0},
      {"long ago", kNow - 86400, 15, 0, 0},
      {"no limit", kNow, 0, 0, 0},
      {"stamped in the future: as now", kNow + 3600, 15, 900, 15},
      {"a year's limit", kNow - 60, 525600, 525600LL * 60 - 60, 525599},
  };
  for (const auto& c : cases) {
    const long long seconds = SecondsToWait(c.lastAdded, kNow, c.limitMinutes);
    EXPECT_EQ(seconds, c.seconds) << c.label;
    EXPECT_EQ(MinutesToTell(seconds), c.minutes) << c.label;
  }
}

std::string Added(long long time, const char* user) {
  LogLine line;
  line.time = time;
  std::snprintf(line.user, sizeof line.user, "%s", user);
  std::snprintf(line.handle, sizeof line.handle, "h");
  std::snprintf(line.text, sizeof line.text, "t");
  char out[kLogLineCapacity];
  return std::string(out, FormatLogLine(line, out));
}

TEST(FloodLimit, TheLogIsReadBackOnlyAsFarAsTheLimitReaches) {
  const std::string older = Added(kNow - 3600, "jq");  // past the limit
  const struct {
    const char* label;
    std::string log;
    const char* user;
    int minutes;
  } cases[] = {
      {"the user's line", Added(kNow - 60, "jq"), "jq", 14},
      {"the newest of two", Added(kNow - 600, "jq") + Added(kNow - 60, "jq"),
       "jq", 14},
      {"another user's line", Added(kNow - 60, "bo"), "jq", 0},
      {"names differ in case", Added(kNow - 60, "JQ"), "jq", 0},
      {"older lines before it", older + Added(kNow - 60, "jq"), "jq", 14},
      {"only lines past it", older, "jq", 0},
      // The log's order is the saves': behind a line past the limit, none
      // can be within it.
      {"a line past the limit ends the search",
       Added(kNow - 60, "jq") + older + Added(kNow - 30, "bo"), "jq", 0},
      {"lines that are no log lines are passed over",
       Added(kNow - 60, "jq") + "garbage\n\t\t\n", "jq", 14},
      {"no user named", Added(kNow - 60, ""), "", 0},
  };
  for (const auto& c : cases) {
    BoardFolder folder;
    folder.Write(BoardFolder::kLog, c.log);
    const std::string settings = folder.File(BoardFolder::kSettings);
    EXPECT_EQ(MinutesUntilNextLine(settings.c_str(), c.user, 15, kNow),
              c.minutes)
        << c.label;
  }
  BoardFolder empty;
  const std::string settings = empty.File(BoardFolder::kSettings);
  EXPECT_EQ(MinutesUntilNextLine(settings.c_str(), "jq", 15, kNow), 0)
      << "no log";
}

}  // namespace
