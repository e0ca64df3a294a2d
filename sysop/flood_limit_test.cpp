#include "sysop/flood_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    FolderWallStore store(folder.path().c_str());
    EXPECT_EQ(StatusInChild([&] {
                return MinutesUntilNextLine(store, c.user, 15, kNow);
              }),
              c.minutes)
        << c.label;
  }
  BoardFolder empty;
  FolderWallStore store(empty.path().c_str());
  EXPECT_EQ(MinutesUntilNextLine(store, "jq", 15, kNow), 0) << "no log";
}

std::string Seen(long long time, const char* user) {
  LogLine seen;
  seen.time = time;
  seen.kind = LogLine::kSeen;
  std::snprintf(seen.user, sizeof seen.user, "%s", user);
  std::snprintf(seen.handle, sizeof seen.handle, "h");
  std::snprintf(seen.text, sizeof seen.text, "t");
  char out[kLogLineCapacity];
  return std::string(out, FormatLogLine(seen, out));
}

// A clock that ran ahead and was put right: the line it stamped counts from
// the first run that met it, by a "seen" line, made once.
TEST(FloodLimit, ALineStampedAheadOfTheClockCountsFromWhenItWasFirstMet) {
  BoardFolder folder;
  folder.WriteSettings("");
  const std::string ahead = Added(kNow + 86400, "jq");
  folder.Write(BoardFolder::kLog, ahead);
  FolderWallStore store(folder.path().c_str());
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
    EXPECT_EQ(MinutesUntilNextLine(store, "jq", 15, run.at), run.minutes)
        << run.at - kNow;
  }
  EXPECT_EQ(folder.Read(BoardFolder::kLog), ahead + Seen(kNow, "jq"));
  // Another user's, and a line stamped ahead of the clock met by none.
  EXPECT_EQ(MinutesUntilNextLine(store, "bo", 15, kNow), 0);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{BoardFolder::kSettings});
}

// The "seen" line is a change of the wall's store that only logs: the
// wall's file stays as it is, byte for byte and the same file (a sysop's
// own layout is never rewritten into the door's), and another node's save
// holding the lock is never waited for.
TEST(FloodLimit, TheSeenLineLeavesTheWallAndNeverWaitsForTheLock) {
  const std::string handWritten =
      "; the sysop's own\r\nWhoSay1 = bob\r\nWhatSay1 = hi there\r\n";
  const struct {
    const char* label;
    bool settings;  // the folder has a settings file
    bool lockHeld;  // by another node's save, all the while
    bool seen;      // the seen line is made
  } cases[] = {
      {"the wall's file as it stands", true, false, true},
      {"no wall's file, and none made", false, false, true},
      // The next run makes the line.
      {"the lock held", true, true, false},
  };
  for (const auto& c : cases) {
    BoardFolder folder;
    const std::string settings = folder.File(BoardFolder::kSettings);
    if (c.settings) folder.WriteSettings(handWritten);
    const std::string ahead = Added(kNow + 86400, "jq");
    folder.Write(BoardFolder::kLog, ahead);
    struct stat before {};
    if (c.settings) {
      ASSERT_EQ(stat(settings.c_str(), &before), 0);
    }
    int held = -1;
    if (c.lockHeld) {
      held = open(settings.c_str(), O_RDWR);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    // A wait for the lock would outlast the child's bound by far.
    FolderWallStore store(folder.path().c_str(), 3600 * 1000);
    EXPECT_EQ(StatusInChild([&] {
                return MinutesUntilNextLine(store, "jq", 15, kNow);
              }),
              15)
        << c.label;
    if (held >= 0) close(held);

    EXPECT_EQ(folder.Read(BoardFolder::kLog),
              c.seen ? ahead + Seen(kNow, "jq") : ahead)
        << c.label;
    if (c.settings) {
      EXPECT_EQ(folder.ReadSettings(), handWritten) << c.label;
      struct stat after {};
      ASSERT_EQ(stat(settings.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << c.label << ": replaced";
      EXPECT_EQ(folder.Names(), std::vector<std::string>{BoardFolder::kSettings})
          << c.label;
    } else {
      EXPECT_EQ(folder.Names(), std::vector<std::string>{}) << c.label;
    }
  }
}

}  // namespace
