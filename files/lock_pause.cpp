#include "files/lock_pause.h"

#include <time.h>

namespace {

// A lock let go soon after the first try is taken at once, and a long wait
// costs a few tries a second per waiter.
constexpr long kLockPauseDoublesUnderMicroseconds = 10000;

}  // namespace

long long NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

bool PauseBeforeNextTry(long long deadline, long &pause) {
  const long long left = deadline - NowMicroseconds();
  if (left <= 0) return false;
  const long long microseconds = left < pause ? left : pause;
  const timespec sleep{static_cast<time_t>(microseconds / 1000000),
                       static_cast<long>(microseconds % 1000000) * 1000};
  nanosleep(&sleep, nullptr);  // an early wake-up only shortens one pause
  if (pause < kLockPauseDoublesUnderMicroseconds) pause *= 2;
  return true;
}
