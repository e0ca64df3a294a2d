#include "line/line_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "line/line_deadline.h"

namespace {

// After a read that fills the whole buffer, input is coming faster than
// anyone types (a paste, a flood, /dev/zero): a rest this long before the
// next read keeps it from taking the CPU, and still reads 50 KB a second.
constexpr long long kRestNanoseconds = 10000000LL;

}  // namespace

Key LineInput::NextKey() {
  while (start_ < end_) {
    const Key key = decoder_.Feed(buffer_[start_++]);
    if (key.kind != Key::kNone) return key;
  }
  return Key{};
}

bool LineInput::Drop(LineWaits& waits) {
  for (;;) {
    // Every byte still goes through the decoder, so that a telnet command or
    // a key cut by the burst's end stays whole.
    while (start_ < end_) decoder_.Feed(buffer_[start_++]);
    if (Receive(false, waits) != Read::kGot) break;
    if (MonotonicNanoseconds() >= waits.Deadline()) return false;
  }
  decoder_.DropKeyInProgress();
  return true;
}

LineInput::Read LineInput::Receive(bool wait, LineWaits& waits) {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    const int n =
        wait ? waits.Wait(&ready, 1, waits.Deadline()) : poll(&ready, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 && !wait) return Read::kNothing;
    if (n < 0) return Read::kEnded;
    if (n == 0) {
      if (MonotonicNanoseconds() >= waits.Deadline()) return Read::kPassed;
      continue;
    }
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      start_ = 0;
      end_ = static_cast<std::size_t>(got);
      if (end_ == sizeof buffer_) {
        const long long until =
            std::min(MonotonicNanoseconds() + kRestNanoseconds, waits.Deadline());
        while (MonotonicNanoseconds() < until) {
          if (waits.Wait(nullptr, 0, until) < 0 && errno == ECANCELED) {
            return Read::kEnded;  // the run is over
          }
        }
      }
      return Read::kGot;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input or a dead line: the run ends at a wait, and a drop has
    // only nothing more to drop.
    return wait ? Read::kEnded : Read::kNothing;
  }
}
