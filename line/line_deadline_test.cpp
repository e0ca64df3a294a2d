/*
 * Tests the deadline on the real monotonic clock without sleeping. Start and KeyArrived read that
 * clock themselves, so the exact result is unknown and is checked against bounds taken around
 * those calls.
 */
#include "line/line_deadline.h"

#include <gtest/gtest.h>

namespace {

TEST(LineDeadline, IsTheSoonerLimitCountedFromTheStart) {
  const struct {
    const char* name;
    int idleSeconds;
    long long secondsLeft;
    long long seconds;  // from the start
    bool timeUpFirst;
  } cases[] = {
      {"no time limit", 200, LineDeadline::kNoTimeLimit, 200, false},
      {"time left sooner", 200, 60, 60, true},
      {"idle limit sooner", 200, 600, 200, false},
      {"both at once", 200, 200, 200, true},
      // Far beyond any caller's time, and still no overflow.
      {"a time left without bound", 200, 0x7FFFFFFFFFFFFFFFLL, 200, false},
  };
  for (const auto& c : cases) {
    LineDeadline deadline(c.idleSeconds);
    // Start's own reading lies between these two: with 60 seconds left, the deadline is at least
    // before + 60 s and at most after + 60 s.
    const long long before = MonotonicNanoseconds();
    deadline.Start(c.secondsLeft);
    const long long after = MonotonicNanoseconds();
    const long long at = deadline.At();
    EXPECT_GE(at, before + c.seconds * kSecond) << c.name;
    EXPECT_LE(at, after + c.seconds * kSecond) << c.name;
    EXPECT_EQ(deadline.TimeUpFirst(), c.timeUpFirst) << c.name;
    // Asked again, the same deadline.
    EXPECT_EQ(deadline.At(), at) << c.name;
  }
}

TEST(LineDeadline, AKeyStartsTheIdleLimitAgainButNotTheTimeLeft) {
  LineDeadline idle(200);
  idle.Start(LineDeadline::kNoTimeLimit);
  const long long first = idle.At();
  idle.KeyArrived();
  const long long afterKey = MonotonicNanoseconds();
  // Equality is allowed because two readings of the clock may be the same.
  EXPECT_GE(idle.At(), first);
  EXPECT_LE(idle.At(), afterKey + 200 * kSecond);

  LineDeadline timed(200);
  timed.Start(60);
  const long long end = timed.At();
  // This moves only the idle limit, still about 200 s away, so the end at 60 s stays the sooner.
  timed.KeyArrived();
  EXPECT_EQ(timed.At(), end);
  EXPECT_TRUE(timed.TimeUpFirst());
}

}  // namespace
