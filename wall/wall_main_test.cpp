/*
 * Plays whole runs of WallMain against a scripted host and an in-memory store, then compares the
 * full list of recorded calls, so that the order, place and colour of the output are pinned
 * together. The expected lists are put together from pieces in the order of a run: loading, the
 * wall and the question, the moved-up wall, the typing, the closing screen. One RecordingHost is
 * passed as both host and timer, which puts pauses in the same list as the drawing. What was saved
 * is read from the store, and what was reported from a listener.
 */
#include "wall/wall_main.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "wall/closing_screen.h"
#include "wall/memory_wall_store.h"
#include "wall/wall_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// Lets a braced list or another piece be appended with `+=`. `more` must not be `calls` itself, as
// a vector cannot insert a range of its own elements.
Calls& operator+=(Calls& calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

// One wall row: the name right-aligned so that it starts at `nameColumn`,
// the text from column 36.
Calls Row(int nameColumn, int row, const std::string& name,
          const std::string& text) {
  // The format and the value are given apart because the run passes names and texts as arguments,
  // never as the format.
  return {MoveCall(nameColumn, row), PutCall(kCyan + "%s", name),
          MoveCall(36, row), PutCall(kBrightCyan + "%s", text)};
}

Calls LoadCalls() {
  Calls calls;
  // Handles come before texts because the state is filled in the order of the file's keys. The
  // limit here is 12, one more than the 11 a caller may type.
  for (int n = 1; n <= 12; ++n) {
    calls.push_back("ReadSetting QUIPWALL WhoSay" + std::to_string(n) + " 12");
  }
  for (int n = 1; n <= 12; ++n) {
    calls.push_back("ReadSetting QUIPWALL WhatSay" + std::to_string(n) + " 35");
  }
  calls.push_back("ReadSetting QUIPWALL Scrolldelay 10");
  return calls;
}

// Records the real closing screen on a host of its own, so these tests pin only that it runs, and
// with which pause, not what it shows.
Calls ClosingCalls(PauseCount pause) {
  RecordingHost host;
  ClosingScreen(host, host, pause);
  return host.calls;
}

// A host holding a wall whose names show every alignment: 12, 11, 1 and 0
// characters.
RecordingHost SampleHost() {
  RecordingHost host;
  const char* names[12] = {"TwelveChars!", "Eleven Char", "", "x",
                           "Ann",          "Bob",         "Cy", "Dee",
                           "Eve",          "Fay",         "Gus", "Hal"};
  // Entry 3 has a text without a handle and entry 4 a handle without a text, so each field is also
  // drawn with the other one empty.
  for (int n = 1; n <= 12; ++n) {
    host.settings["WhoSay" + std::to_string(n)] = names[n - 1];
    host.settings["WhatSay" + std::to_string(n)] =
        n == 4 ? "" : "line " + std::to_string(n);
  }
  host.settings["Scrolldelay"] = "ab";  // 10500
  return host;
}

// Holds the expected calls for SampleHost's wall, whose names and texts are repeated here by hand
// and must change with it. Tests that loop over cases shadow `host` and `store` with fresh ones,
// so that no calls or saves carry over.
class WallMainTest : public ::testing::Test {
 protected:

  Calls WallAndQuestion() {
    Calls calls = LoadCalls();
    calls += {PutCall("\f"), "ShowScreenFile 5 QUIPWALL.ANS"};
    // Names end at column 32, so one starts at 33 less its length: 12 characters give 21, three
    // give 30, and none gives 33.
    calls += Row(21, 10, "TwelveChars!", "line 1");
    calls += Row(22, 11, "Eleven Char", "line 2");
    calls += Row(33, 12, "", "line 3");
    calls += Row(32, 13, "x", "");
    calls += Row(30, 14, "Ann", "line 5");
    calls += Row(30, 15, "Bob", "line 6");
    calls += Row(31, 16, "Cy", "line 7");
    calls += Row(30, 17, "Dee", "line 8");
    calls += Row(30, 18, "Eve", "line 9");
    calls += Row(30, 19, "Fay", "line 10");
    calls += Row(30, 20, "Gus", "line 11");
    calls += Row(30, 21, "Hal", "line 12");
    // The question must stay the last two calls, since the flood limit test cuts exactly two off
    // the end.
    calls += {MoveCall(38, 23), PutCall(kDarkGrey + "aDD a LiNe ? ")};
    return calls;
  }

  // The wall moved up a row, and the empty input row.
  Calls MovedUpWall() {
    // Entry 1 is gone and entry n stands on row 8 + n instead of 9 + n, which frees row 21. The
    // list has no ReadSetting calls: the redraw uses the wall already loaded.
    Calls calls = {PutCall("\f"), "ShowScreenFile 5 QUIPWALL.ANS"};
    calls += Row(22, 10, "Eleven Char", "line 2");
    calls += Row(33, 11, "", "line 3");
    calls += Row(32, 12, "x", "");
    calls += Row(30, 13, "Ann", "line 5");
    calls += Row(30, 14, "Bob", "line 6");
    calls += Row(31, 15, "Cy", "line 7");
    calls += Row(30, 16, "Dee", "line 8");
    calls += Row(30, 17, "Eve", "line 9");
    calls += Row(30, 18, "Fay", "line 10");
    calls += Row(30, 19, "Gus", "line 11");
    calls += Row(30, 20, "Hal", "line 12");
    calls += {MoveCall(21, 21), PutCall(kBlack + "123425678901"),
              MoveCall(36, 21),
              PutCall(kBlack + "12323478959382053452523451245678901")};
    return calls;
  }

  // Typing `name` and `text` (as the host returns them) and the redraw.
  Calls Typing(const std::string& name, int nameColumn, const std::string& shown,
               const std::string& text, const std::string& textShown) {
    // The digits that blank the name after typing are not in the same order as those in
    // MovedUpWall, and the comparison is exact. The mode 128 is the 0x80 the run passes.
    return {"SetInputColour 6",
            MoveCall(21, 21),
            "ReadLine 11 128 -> " + name,
            MoveCall(21, 21),
            PutCall(kBlack + "123245678901"),
            MoveCall(nameColumn, 21),
            PutCall(kCyan + "%s", shown),
            MoveCall(36, 21),
            "SetInputColour 6",
            "ReadLine 35 128 -> " + text,
            MoveCall(36, 21),
            PutCall(kBrightCyan + "%s", textShown)};
  }

  RecordingHost host = SampleHost();
  MemoryWallStore store;
};

// The text with percent signs would come out changed if it were ever used as a format. The handle
// put in for an empty one has 7 characters, hence column 26.
TEST_F(WallMainTest, EveryAnswerEndsWithTheClosingScreen) {
  const struct {
    const char* label;
    std::uint8_t answer;
    std::vector<std::string> lines;  // typed, as the host returns them
    int nameColumn;                  // where the name is redrawn
    std::string name;                // redrawn and saved
    std::string text;
    bool saveFails;  // the store refuses the change
  } cases[] = {
      {"no", 0, {}, 0, "", "", false},
      {"yes", 1, {"Neo", "100% %s real"}, 30, "Neo", "100% %s real", false},
      // Empty fields get their fixed texts.
      {"empty fields", 1, {"", ""}, 26, "a LaMeR", "i DeFeNaTeLy aM a LaMeR",
       false},
      {"a full-length name", 1, {"ElevenChars", std::string(35, 'x')}, 22,
       "ElevenChars", std::string(35, 'x'), false},
      // A failed save is shown for two seconds, then the run ends.
      {"a failed save", 1, {"Neo", "lost"}, 30, "Neo", "lost", true},
  };
  for (const auto& c : cases) {
    RecordingHost host = SampleHost();
    host.answers = {c.answer};
    host.lines = {c.lines.begin(), c.lines.end()};
    MemoryWallStore store;
    if (c.saveFails) store.error = EACCES;

    Calls want = WallAndQuestion();
    want += {"AskYesNo 1 -> " + std::to_string(c.answer)};
    if (c.answer != 0) {
      want += MovedUpWall();
      want += Typing(c.lines[0], c.nameColumn, c.name, c.lines[1], c.text);
    }
    // The typed text is still redrawn before the error appears. The pause is the two-second
    // minimum, because the wall's own 10500 is shorter; the closing screen after it keeps 10500.
    if (c.saveFails) {
      want += {PutCall("\f"), PutCall(kBrightCyan + "Kind of an Error occured"),
               PauseCall(2000000)};
    }
    want += ClosingCalls(10500);
    WallMain wall;
    EXPECT_EQ(wall.Run(host, host, store), 0) << c.label;
    EXPECT_EQ(host.calls, want) << c.label;

    if (c.answer == 0 || c.saveFails) {
      EXPECT_EQ(store.changes, 0) << c.label;
    } else {
      EXPECT_EQ(store.changes, 1) << c.label;
      // The entry holds a char array, but the other side is a std::string, so characters are
      // compared and not addresses.
      EXPECT_EQ(store.list.Entry(12).name, c.name) << c.label;
      EXPECT_EQ(store.list.Entry(12).text, c.text) << c.label;
    }
  }
}

TEST_F(WallMainTest, AHangUpEndsTheRunThereAndOnlyAFinishedLineIsSaved) {
  struct Heard final : SaveListener {
    int saves = 0;
    void Saved(int) override { ++saves; }
  };
  const struct {
    const char* label;
    std::deque<std::uint8_t> answers;
    std::deque<std::string> lines;
    // Needed only when both lines are there to be read; in the other cases the hang-up comes where
    // the script runs out.
    bool dropsAfterTheScript;
    // The two ReadLine calls are at indexes 2 and 9 of Typing's list: 2 stops before the name is
    // read, 9 before the text is read, and 10 just after it.
    std::size_t typingCalls;  // of Typing's, before the hang-up
    bool saved;
  } cases[] = {
      {"at the question", {}, {}, false, 0, false},
      {"while typing the name", {1}, {}, false, 2, false},
      {"while typing the text", {1}, {"Neo"}, false, 9, false},
      // The line's last Enter was read: it stands, and the run draws
      // nothing more for a caller who is gone.
      {"right after the last Enter", {1}, {"Neo", "hi"}, true, 10, true},
  };
  for (const auto& c : cases) {
    RecordingHost host = SampleHost();
    host.answers = c.answers;
    host.lines = c.lines;
    host.dropsAfterTheScript = c.dropsAfterTheScript;
    MemoryWallStore store;
    Heard heard;
    WallCaller caller;
    caller.listener = &heard;
    WallMain wall;
    EXPECT_EQ(wall.Run(host, host, store, caller), 0) << c.label;

    Calls want = WallAndQuestion();
    if (!c.answers.empty()) {
      want += {"AskYesNo 1 -> 1"};
      want += MovedUpWall();
      // One full list serves every case; what a case never reached is cut off by its count.
      const Calls typing = Typing("Neo", 30, "Neo", "hi", "hi");
      want.insert(want.end(), typing.begin(),
                  typing.begin() + static_cast<long>(c.typingCalls));
    }
    want += {kHungUpCall};
    EXPECT_EQ(host.calls, want) << c.label;
    EXPECT_TRUE(host.Ended()) << c.label;
    EXPECT_EQ(store.changes, c.saved ? 1 : 0) << c.label;
    // The listener hears of a saved line even when the caller has gone.
    EXPECT_EQ(heard.saves, c.saved ? 1 : 0) << c.label;
    if (c.saved) {
      EXPECT_STREQ(store.list.Entry(12).text, "hi") << c.label;
    }
  }
}

TEST(WallMain, AnEmptyWallShowsOnlyTheScreenFileAndTheQuestion) {
  RecordingHost host;
  MemoryWallStore store;
  host.answers = {0};
  WallMain wall;
  EXPECT_EQ(wall.Run(host, host, store), 0);
  Calls want = LoadCalls();
  want += {PutCall("\f"), "ShowScreenFile 5 QUIPWALL.ANS"};
  for (int row = 10; row <= 21; ++row) want += Row(33, row, "", "");
  want += {MoveCall(38, 23), PutCall(kDarkGrey + "aDD a LiNe ? "),
           "AskYesNo 1 -> 0"};
  // An empty setting has its own pause of 17500, not zero characters at 5250 each.
  want += ClosingCalls(17500);
  EXPECT_EQ(host.calls, want);
}

// Covers the plural and the singular, which is chosen for exactly one minute.
TEST_F(WallMainTest, UnderTheFloodLimitTheWaitIsShownInPlaceOfTheQuestion) {
  const struct {
    int minutes;
    std::string text;
  } cases[] = {
      {14, "NeXT LiNe iN %s MiNuTeS"},
      {1, "NeXT LiNe iN %s MiNuTe"},
  };
  for (const auto& c : cases) {
    RecordingHost host = SampleHost();
    host.answers = {1};  // never asked for
    WallCaller caller;
    caller.minutesToWait = c.minutes;
    WallMain wall;
    EXPECT_EQ(wall.Run(host, host, store, caller), 0);

    Calls want = WallAndQuestion();
    want.resize(want.size() - 2);  // the question's place and text
    want += {MoveCall(38, 23),
             PutCall(kDarkGrey + c.text, std::to_string(c.minutes)),
             PauseCall(2000000)};
    want += ClosingCalls(10500);
    EXPECT_EQ(host.calls, want) << c.minutes;
    EXPECT_EQ(store.changes, 0);
  }
}

// Three runs share one WallMain, store and listener, so a later run also shows that nothing of an
// earlier one leaks into it. The user name has a byte outside ASCII, which must reach the log
// unchanged.
TEST_F(WallMainTest, ASavedLineIsLoggedForItsAuthorAndReported) {
  struct Heard final : SaveListener {
    std::vector<int> errors;
    void Saved(int logError) override { errors.push_back(logError); }
  } heard;
  WallCaller caller;
  caller.author = {3, "jq\xFE"};
  caller.listener = &heard;
  host.answers = {1};
  host.lines = {"Neo", "hi"};
  WallMain wall;
  EXPECT_EQ(wall.Run(host, host, store, caller), 0);
  EXPECT_EQ(heard.errors, std::vector<int>{0});
  ASSERT_EQ(store.log.size(), 1u);
  const LogLine& line = store.log[0];
  EXPECT_EQ(line.kind, LogLine::kAdd);
  EXPECT_EQ(line.node, 3);
  EXPECT_STREQ(line.user, "jq\xFE");
  EXPECT_STREQ(line.handle, "Neo");
  EXPECT_STREQ(line.text, "hi");

  // A log that refuses the line is reported with the line saved.
  heard.errors.clear();
  store.logError = ENOSPC;
  // Replaces the calls and the script of the run before; the store is kept, with its wall and its
  // log error.
  host = SampleHost();
  host.answers = {1};
  host.lines = {"Neo", "again"};
  EXPECT_EQ(wall.Run(host, host, store, caller), 0);
  EXPECT_EQ(heard.errors, std::vector<int>{ENOSPC});
  EXPECT_STREQ(store.list.Entry(12).text, "again");

  // A failed save is reported to the caller only.
  heard.errors.clear();
  host = SampleHost();
  host.answers = {1};
  host.lines = {"Neo", "lost"};
  // The log error is still set as well, so the empty list below shows that a failed save reports
  // neither fault to the listener.
  store.error = EACCES;
  EXPECT_EQ(wall.Run(host, host, store, caller), 0);
  EXPECT_TRUE(heard.errors.empty());
}

}  // namespace
