/*
 * Drives LineInput over real pipes, with PlainWaits keeping the deadline. One thread plays both
 * ends, so bytes must be in the pipe before the call that is to read them. The tests look at the
 * keys decoded after a Drop, at the result of a Receive, and at a Drop that meets more input than
 * one read takes.
 */
#include "line/line_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "line/line_deadline.h"
#include "line/line_test_support.h"

namespace {

// The keys left in what `input` has read, as text.
std::string Keys(LineInput& input) {
  std::string keys;
  for (Key key = input.NextKey(); key.kind != Key::kNone;
       key = input.NextKey()) {
    if (key.kind == Key::kEnter) {
      keys += "<enter>";
    } else if (key.kind == Key::kBackspace) {
      keys += "<bs>";
    } else {
      keys += static_cast<char>(key.character);
    }
  }
  return keys;
}

TEST(LineInput, DropsWhatCameBeforeAndKeepsWhatCameAfter) {
  const struct {
    const char* name;
    bool utf8;
    std::string before;  // there when the drop begins
    std::string after;   // written once the drop is over
    const char* keys;    // read after the drop
  } cases[] = {
      {"whole keys", false, "n\r\n", "y", "y"},
      {"nothing waiting", false, "", "ab", "ab"},
      // A key cut by the burst's end goes whole: its tail is no key.
      {"a cut UTF-8 key", true, "x\xC3", "\xA9y", "y"},
      {"a cut escape sequence", false, "\x1b[", "Az", "z"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    LineInput input(ends[0]);
    input.Open(ends[0], c.utf8, false);
    PlainWaits waits;
    ASSERT_EQ(write(ends[1], c.before.data(), c.before.size()),
              static_cast<ssize_t>(c.before.size()));
    // Drop reads until a poll finds the pipe empty, so `after` must not be written until it has
    // returned, or it would be dropped too.
    EXPECT_TRUE(input.Drop(waits)) << c.name;
    EXPECT_EQ(Keys(input), "") << c.name;
    ASSERT_EQ(write(ends[1], c.after.data(), c.after.size()),
              static_cast<ssize_t>(c.after.size()));
    EXPECT_EQ(input.Receive(true, waits), LineInput::Read::kGot) << c.name;
    EXPECT_EQ(Keys(input), c.keys) << c.name;
    close(ends[0]);
    close(ends[1]);
  }
}

TEST(LineInput, TellsHowAReadCameOut) {
  const struct {
    const char* name;
    bool wait;
    bool writerOpen;
    bool deadlinePassed;
    LineInput::Read read;
  } cases[] = {
      {"nothing yet, no wait", false, true, false, LineInput::Read::kNothing},
      {"nothing ever, no wait", false, false, false, LineInput::Read::kNothing},
      {"nothing ever", true, false, false, LineInput::Read::kEnded},
      {"nothing by the deadline", true, true, true, LineInput::Read::kPassed},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the writer closed, poll reports the pipe ready and read returns 0, which comes out as
    // kEnded when waiting and as kNothing when not.
    if (!c.writerOpen) close(ends[1]);
    LineInput input(ends[0]);
    PlainWaits waits;
    // A deadline of now makes the wait's poll return 0 at once, and the clock check after it turns
    // that into kPassed.
    if (c.deadlinePassed) waits.deadline = MonotonicNanoseconds();
    EXPECT_EQ(input.Receive(c.wait, waits), c.read) << c.name;
    close(ends[0]);
    if (c.writerOpen) close(ends[1]);
  }
}

TEST(LineInput, InputWithoutEndCannotOutlastTheDeadlineOfADrop) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  LineInput input(ends[0]);
  PlainWaits waits;
  waits.deadline = MonotonicNanoseconds();
  // 4096 bytes fill the 512-byte buffer eight times: the first read gives kGot with more still
  // waiting, and the passed deadline cuts the rest after it to nothing and makes Drop give up.
  const std::string burst(4096, 'x');
  ASSERT_EQ(write(ends[1], burst.data(), burst.size()),
            static_cast<ssize_t>(burst.size()));
  EXPECT_FALSE(input.Drop(waits));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
