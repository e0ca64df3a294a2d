#pragma once

#include <time.h>

/// A second on the monotonic clock, in nanoseconds.
inline constexpr long long kSecond = 1000000000LL;

/// Now on the monotonic clock, in nanoseconds.
inline long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kSecond + now.tv_nsec;
}

/// The one deadline every wait of a run asks: the sooner of the idle limit,
/// which each key that reaches the wall starts again, and the end of the
/// time left. Both count from the first time it is asked.
class LineDeadline {
 public:
  /// Time left without end.
  static constexpr long long kNoTimeLimit = -1;

  /// `idleSeconds` without a key end the run; no time limit until told.
  constexpr explicit LineDeadline(int idleSeconds) : idleSeconds_(idleSeconds) {}

  /// The time left, in seconds (kNoTimeLimit: none); before the first At.
  void SetTimeLeft(long long seconds) { secondsLeft_ = seconds; }

  /// The deadline, in MonotonicNanoseconds; the first call starts the clock.
  long long At();

  /// Whether At has been called: before that no deadline can have passed.
  bool started() const { return clockStarted_; }

  /// A key reached the wall: the idle limit counts again from now.
  void KeyArrived() { lastKeyNanoseconds_ = MonotonicNanoseconds(); }

  /// Whether the time left ends no later than the idle limit: at a deadline
  /// passed, the caller is then timed out rather than gone.
  bool TimeUpFirst() const {
    return timeUpNanoseconds_ <= lastKeyNanoseconds_ + idleSeconds_ * kSecond;
  }

 private:
  int idleSeconds_;
  bool clockStarted_ = false;
  long long secondsLeft_ = kNoTimeLimit;
  long long lastKeyNanoseconds_ = 0;
  long long timeUpNanoseconds_ = 0;
};
