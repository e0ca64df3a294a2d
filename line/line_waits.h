#pragma once

#include <poll.h>

/// What the line's read and write loops wait through: the run's one wait,
/// which a signal the run heeds wakes early, and the deadline every wait
/// keeps to. The caller line provides it; nothing is deleted through it.
class LineWaits {
 public:
  /// Waits until `until` (MonotonicNanoseconds) for `fds` (none: just
  /// waits); returns what ppoll returns, or at once -1 with errno ECANCELED
  /// once the run has ended, which ends the loop that waits.
  virtual int Wait(pollfd* fds, int count, long long until) = 0;

  /// The run's deadline (LineDeadline::At).
  virtual long long Deadline() = 0;

 protected:
  ~LineWaits() = default;
};
