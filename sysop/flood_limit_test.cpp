#include "sysop/flood_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/log_line.h"
#include "sysop/sysop_test_support.h"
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

// A terabyte of nothing before the log's lines: a log read to its start
// would take minutes.
constexpr off_t kHugeStart = off_t{1} << 40;

TEST(FloodLimit, TheLogIsReadBackOnlyAsFarAsTheLimitReaches) {
  const std::string older = Added(kNow - 3600, "jq");  // past the limit
  const struct {
    const char* label;
    std::string log;
    const char* user;
    int minutes;
    off_t start = 0;  // where the lines begin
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
      {"a caller with no recent line reads only the log's end",
       Added(kNow - 3600, "bo"), "jq", 0, kHugeStart},
      // Only the user's own name holds them back.
      {"a name the user's begins with", Added(kNow - 60, "j"), "jq", 0},
      {"a name that begins with the user's", Added(kNow - 60, "jqx"), "jq", 0},
      {"a line of no user", Added(kNow - 60, ""), "jq", 0},
      // "-" is a name like any other, and no user is not "-".
      {"a user named -", Added(kNow - 60, "-"), "-", 14},
      {"a line of no user, for a user named -", Added(kNow - 60, ""), "-", 0},
  };
  for (const auto& c : cases) {
    BoardFolder folder;
    const std::string log = folder.File(BoardFolder::kLog);
    folder.Write(BoardFolder::kLog, "");
    ASSERT_EQ(truncate(log.c_str(), c.start), 0);
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // The nothing ends as the line before the log's lines would.
    const std::string lines = c.start > 0 ? "\n" + c.log : c.log;
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
    const std::string settings = folder.File(BoardFolder::kSettings);
    EXPECT_EQ(StatusInChild([&] {
                return MinutesUntilNextLine(settings.c_str(), c.user, 15, kNow);
              }),
              c.minutes)
        << c.label;
  }
  BoardFolder empty;
  const std::string settings = empty.File(BoardFolder::kSettings);
  EXPECT_EQ(MinutesUntilNextLine(settings.c_str(), "jq", 15, kNow), 0)
      << "no log";
}

// A clock that ran ahead and was put right: the line it stamped counts from
// the first run that met it, by a "seen" line, made once.
TEST(FloodLimit, ALineStampedAheadOfTheClockCountsFromWhenItWasFirstMet) {
  BoardFolder folder;
  folder.WriteSettings("");
  const std::string ahead = Added(kNow + 86400, "jq");
  folder.Write(BoardFolder::kLog, ahead);
  const std::string settings = folder.File(BoardFolder::kSettings);
  const struct {
    long long at;
    int minutes;
  } runs[] = {
      {kNow, 15},        // met: from now on
      {kNow + 60, 14},   // met a minute ago, whatever the stamp says
      {kNow + 899, 1},
      {kNow + 900, 0},   // the limit has passed since it was met
  };
  for (const auto& run : runs) {
    EXPECT_EQ(MinutesUntilNextLine(settings.c_str(), "jq", 15, run.at), run.minutes)
        << run.at - kNow;
  }
  LogLine seen;
  seen.time = kNow;
  seen.kind = LogLine::kSeen;
  std::snprintf(seen.user, sizeof seen.user, "jq");
  std::snprintf(seen.handle, sizeof seen.handle, "h");
  std::snprintf(seen.text, sizeof seen.text, "t");
  char out[kLogLineCapacity];
  EXPECT_EQ(folder.Read(BoardFolder::kLog), ahead + std::string(out, FormatLogLine(seen, out)));
  // Another user's, and a line stamped ahead of the clock met by none.
  EXPECT_EQ(MinutesUntilNextLine(settings.c_str(), "bo", 15, kNow), 0);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{BoardFolder::kSettings});
}

}  // namespace
