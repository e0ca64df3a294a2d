#pragma once

#include <poll.h>

#include "line/line_deadline.h"
#include "line/line_waits.h"

/// Waits as a run does, but without its signals, to a deadline of its own
/// (five seconds from its making unless set).
struct PlainWaits : LineWaits {
  long long deadline = MonotonicNanoseconds() + 5 * kSecond;

  /// poll for the time left to `until`, rounded up to a millisecond.
  int Wait(pollfd* fds, int count, long long until) override {
    const long long left = until - MonotonicNanoseconds();
    return poll(fds, static_cast<nfds_t>(count),
                left > 0 ? static_cast<int>(left / 1000000 + 1) : 0);
  }

  /// The deadline set.
  long long Deadline() override { return deadline; }
};
