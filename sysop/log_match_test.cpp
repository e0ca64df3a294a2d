#include "sysop/log_match.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sysop/sysop_test_support.h"

namespace {

// A log written as words, oldest first: "+A" adds row A's line, "-A" removes
// it, "-A@3" removes the copy added at 3, "*A" brings it from the network,
// "?A" is the flood limit's "seen", "!A" a file the import set aside; each
// line's time is its place in the log.
std::vector<LogLine> Log(const std::vector<std::string>& words) {
  std::vector<LogLine> lines;
  for (const std::string& word : words) {
    LogLine line;
    line.time = static_cast<long long>(lines.size()) + 1;
    line.kind = word[0] == '+'   ? LogLine::kAdd
                : word[0] == '?' ? LogLine::kSeen
                : word[0] == '*' ? LogLine::kNet
                : word[0] == '!' ? LogLine::kBad
                                 : LogLine::kRemove;
    if (word.size() > 3) line.copyTime = std::stoll(word.substr(3));
    std::snprintf(line.handle, sizeof line.handle, "%c", word[1]);
    std::snprintf(line.text, sizeof line.text, "%c!", word[1]);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Adds(const std::string& letters) {
  std::vector<std::string> words;
  for (const char letter : letters) words.push_back(std::string("+") + letter);
  return words;
}

std::vector<std::string> operator+(std::vector<std::string> a,
                                   const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RowMatcher, FindsTheLineOfEachRowFromTheEndOfTheLog) {
  const struct {
    const char* label;
    const char* wall;
    std::vector<std::string> log;
    // The time of each row's line, 0 where it is not known.
    std::vector<long long> times;
    std::size_t fed;  // lines taken before it had all it could get
  } cases[] = {
      {"every row, the rolled-off lines left unread",
       "CDEFGHIJKLMN",
       Adds("ABCDEFGHIJKLMN"),
       {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       12},
      {"empty rows need no line",
       "     AXYZBCD",
       Adds("AXYZBCD"),
       {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7},
       7},
      {"a newest row the log never saw: nothing known",
       "BCDEFGHIJKLQ",
       Adds("ABCDEFGHIJKL"),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       1},
      {"a row edited by hand: what is below it is known",
       "ABCDEFGHIJQL",
       Adds("ABCDEFGHIJKL"),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12},
       2},
      {"a removal skips the line it took back",
       " ABCDFGHIJKL",
       Adds("ABCDEFGHIJKL") + std::vector<std::string>{"-E"},
       {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12},
       13},
      {"a line added after a removal",
       "ABCDFGHIJKLM",
       Adds("ABCDEFGHIJKL") + std::vector<std::string>{"-E", "+M"},
       {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14},
       14},
      // Lines alike go to the rows in the log's order; after a removal of
      // one of them the rows still line up.
      {"two lines alike",
       "ABCDEFGHIJXX",
       Adds("ABCDEFGHIJXX"),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       12},
      {"the older of two alike removed",
       " ABCDEFGHIJX",
       Adds("ABCDEFGHIJXX") + std::vector<std::string>{"-X"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
       13},
      {"the newer of two alike removed, the copy named",
       " ABCDEFGHIJX",
       Adds("ABCDEFGHIJXX") + std::vector<std::string>{"-X@12"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       13},
      {"the older of two alike removed, the copy named",
       " ABCDEFGHIJX",
       Adds("ABCDEFGHIJXX") + std::vector<std::string>{"-X@11"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
       13},
      {"a line the flood limit met changes nothing",
       "ABCDEFGHIJKL",
       Adds("ABCDEFGHIJKL") + std::vector<std::string>{"?L"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       13},
      {"a file the import set aside changes nothing",
       "ABCDEFGHIJKL",
       Adds("ABCDEFGHIJK") + std::vector<std::string>{"!Q", "+L"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},
       13},
      {"a removal of a row the log never saw",
       " ABCDEFGHIJK",
       Adds("ABCDEFGHIJK") + std::vector<std::string>{"-Q"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       12},
      // A line from the network stands by its posted time, not the log's
      // order; one pushed off the wall since is passed over.
      {"a network line placed by its posted time",
       "ABCDEFGHIJXK",
       Adds("ABCDEFGHIJK") + std::vector<std::string>{"*X"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11},
       12},
      {"a network line pushed off",
       "BCDEFGHIJKLM",
       Adds("ABCDEFGHIJKL") + std::vector<std::string>{"*Z", "+M"},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14},
       13},
      {"a log shorter than the wall",
       "ABCDEFGHIJKL",
       Adds("JKL"),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},
       3},
  };
  for (const auto& c : cases) {
    const WallList list = LetterWall(c.wall);
    RowMatcher matcher(list);
    const std::vector<LogLine> log = Log(c.log);
    std::size_t fed = 0;
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
      ++fed;
      if (!matcher.Feed(*line)) break;
    }
    std::vector<long long> times;
    for (int n = 1; n <= kWallSize; ++n) {
      times.push_back(matcher.Row(n).known ? matcher.Row(n).added.time : 0);
    }
    EXPECT_EQ(times, c.times) << c.label;
    EXPECT_EQ(fed, c.fed) << c.label;
  }
}

TEST(RowMatcher, AnEmptyWallIsKnownAtOnce) {
  const WallList list = LetterWall("            ");
  RowMatcher matcher(list);
  EXPECT_TRUE(matcher.complete());
  EXPECT_FALSE(matcher.Feed(Log({"+A"})[0]));
}

}  // namespace
