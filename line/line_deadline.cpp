#include "line/line_deadline.h"

#include <algorithm>

namespace {

// Time enough for any caller, and far from the end of the clock's range.
constexpr long long kLongestSeconds = 1000000000LL;
constexpr long long kNever = 0x7FFFFFFFFFFFFFFFLL;

}  // namespace

void LineDeadline::Start(long long secondsLeft) {
  const long long now = MonotonicNanoseconds();
  lastKeyNanoseconds_ = now;
  timeUpNanoseconds_ =
      secondsLeft < 0 ? kNever
                      : now + std::min(secondsLeft, kLongestSeconds) * kSecond;
}
