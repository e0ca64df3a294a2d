#include "files/lock_pause.h"

#include <gtest/gtest.h>

// The pauses double from the first while under 10 ms; a deadline passed ends
// the wait at once, its pause as it was.
TEST(LockPause, DoublesUpToTheLongestAndStopsAtTheDeadline) {
  long pause = kFirstLockPauseMicroseconds;
  const long long far = NowMicroseconds() + 60 * 1000000LL;
  const long expected[] = {1000, 2000, 4000, 8000, 16000, 16000};
  for (const long after : expected) {
    ASSERT_TRUE(PauseBeforeNextTry(far, pause));
    EXPECT_EQ(pause, after);
  }
  EXPECT_FALSE(PauseBeforeNextTry(NowMicroseconds() - 1, pause));
  EXPECT_EQ(pause, 16000);
}
