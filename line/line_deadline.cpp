#include "line/line_deadline.h"

#include <algorithm>

namespace {

// Time enough for any caller, and far from the end of the clock's range.
constexpr long long kLongestSeconds = 1000000000LL;
constexpr long long kNever = 0x7FFFFFFFFFFFFFFFLL;

}  // namespace

long long LineDeadline::At() {
  if (!clockStarted_) {
    const long long now = MonotonicNanoseconds();
    lastKeyNanoseconds_ = now;
    timeUpNanoseconds_ =
        secondsLeft_ < 0
            ? kNever
            : now + std::min(secondsLeft_, kLongestSeconds) * kSecond;
    clockStarted_ = true;
  }
  return std::min(lastKeyNanoseconds_ + idleSeconds_ * kSecond,
                  timeUpNanoseconds_);
}
