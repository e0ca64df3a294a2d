/*
 * Runs the closing screen against a recording host and compares its calls, kept as strings in
 * order, with the expected fade in, colour wave and fade out. The checks go by position: 18 calls
 * of fade in, 12 for each title character, then the fade out. Adding or dropping a step therefore
 * shifts the offsets used here.
 */
#include "wall/closing_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "wall/wall_test_support.h"

namespace {

using Calls = std::vector<std::string>;

Calls RecordClosingScreen(PauseCount pause) {
  RecordingHost host;
  // One host serves as both screen and timer, so pauses land in the same list as the drawing calls
  // and their order can be checked.
  ClosingScreen(host, host, pause);
  EXPECT_TRUE(host.Ended()) << "the module was not ended";
  return host.calls;
}

TEST(ClosingScreen, TextsFitTheirPlaces) {
  EXPECT_LE(std::strlen(kTitleText), 79u);
  EXPECT_EQ(std::strlen(kCreditText), 26u);
}

TEST(ClosingScreen, FadesInWavesAndFadesOutToNothing) {
  const std::string title = kTitleText;
  const std::vector<std::string> calls = RecordClosingScreen(5250);

  const std::vector<std::string> fadeIn = {
      PutCall("\f"),
      MoveCall(3, 1), PutCall(kBlack + "%s", title),
      PauseCall(5250),
      MoveCall(1, 1), PutCall(kBrightBlue + kMarker),
      MoveCall(3, 1), PutCall(kDarkGrey + "%s", title),
      PauseCall(5250),
      MoveCall(3, 1), PutCall(kLightGrey + "%s", title),
      PauseCall(5250),
      MoveCall(3, 1), PutCall(kWhite + "%s", title),
      MoveCall(1, 3), PutCall(kBrightBlue + kMarker),
      MoveCall(3, 3), PutCall(kWhite + kCreditText),
  };
  // The title goes back to black; the markers and the cover text were
  // drawn in black before it, so nothing visible is left.
  const std::vector<std::string> fadeOut = {
      MoveCall(1, 1), PutCall(kBlack + kMarker),
      MoveCall(1, 3), PutCall(kBlack + kMarker),
      MoveCall(3, 3), PutCall(kBlack + "DoN'T FoRGeT To DiSTRiBuTe"),
      MoveCall(3, 1), PutCall(kLightGrey + "%s", title),
      PauseCall(5250),
      MoveCall(3, 1), PutCall(kDarkGrey + "%s", title),
      PauseCall(5250),
      MoveCall(3, 1), PutCall(kBlack + "%s", title),
      PauseCall(5250),
      "EndModule",
  };
  // With a title of 36 characters the wave makes 432 calls, and the whole run 18 + 432 + 16 = 466.
  const std::size_t waveLength = 12 * title.size();  // pause, move, put; x4
  // Has to stop the test on a mismatch, since the iterator arithmetic below would leave a shorter
  // list.
  ASSERT_EQ(calls.size(), fadeIn.size() + waveLength + fadeOut.size());
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + fadeIn.size()), fadeIn);
  EXPECT_EQ(Calls(calls.end() - fadeOut.size(), calls.end()), fadeOut);

  // The wave passes each character in turn, at column i + 2 for the i-th.
  const std::vector<std::string> firstCharacter = {
      PauseCall(5250), MoveCall(3, 1), PutCall(kBrightBlue + "%c", "Q"),
      PauseCall(5250), MoveCall(3, 1), PutCall(kBlue + "%c", "Q"),
      PauseCall(5250), MoveCall(3, 1), PutCall(kBrightBlue + "%c", "Q"),
      PauseCall(5250), MoveCall(3, 1), PutCall(kWhite + "%c", "Q"),
  };
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 18, calls.begin() + 30),
            firstCharacter);
  // Start of the last character's 12 calls: 18 + 432 - 12 = 438. Its first move is call 439, to
  // column 38, and its final white put is call 449.
  const std::size_t last = 18 + waveLength - 12;
  const std::string lastCharacter(1, title.back());
  EXPECT_EQ(calls[last + 1], MoveCall(static_cast<int>(title.size()) + 2, 1));
  EXPECT_EQ(calls[last + 2], PutCall(kBrightBlue + "%c", lastCharacter));
  EXPECT_EQ(calls[last + 11], PutCall(kWhite + "%c", lastCharacter));
}

TEST(ClosingScreen, TakesFourPausesPerTitleCharacterAndSixMore) {
  const std::vector<std::string> calls = RecordClosingScreen(17500);
  std::size_t pauses = 0;
  for (const std::string& call : calls) {
    if (call.rfind("Pause ", 0) == 0) {
      EXPECT_EQ(call, PauseCall(17500));
      ++pauses;
    }
  }
  // Three of the six belong to the fade in and three to the fade out: 4 * 36 + 6 = 150.
  EXPECT_EQ(pauses, 4 * std::strlen(kTitleText) + 6);
}

}  // namespace
