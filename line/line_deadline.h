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
/// time left. Both count from Start.
class LineDeadline {
 public:
  /// Time left without end.
  static constexpr long long kNoTimeLimit = -1;

  /// `idleSeconds` without a key end the run.
  constexpr explicit LineDeadline(int idleSeconds) : idleSeconds_(idleSeconds) {}

  /// Starts the clock with `secondsLeft` of time (kNoTimeLimit: none). Call
  /// before At.
  void Start(long long secondsLeft);

  /// The deadline, in MonotonicNanoseconds.
  long long At() const {
    const long long idle = lastKeyNanoseconds_ + idleSeconds_ * kSecond;
    return idle < timeUpNanoseconds_ ? idle : timeUpNanoseconds_;
  }

  /// A key reached the wall: the idle limit counts again from now.
  void KeyArrived() { lastKeyNanoseconds_ = MonotonicNanoseconds(); }

  /// Whether the time left ends no later than the idle limit: at a deadline
  /// passed, the caller is then timed out rather than gone.
  bool TimeUpFirst() const {
    return timeUpNanoseconds_ <= lastKeyNanoseconds_ + idleSeconds_ * kSecond;
  }

 private:
  int idleSeconds_;
  long long lastKeyNanoseconds_ = 0;
  long long timeUpNanoseconds_ = 0;
};
