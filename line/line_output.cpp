/*
 * Gathers bytes in a fixed queue, as they stand through Queue or converted through Encode, and
 * sends them in order when WriteAll is called. Both append at length_ and take only what fits, so
 * a caller must go by the returned count.
 */
#include "line/line_output.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line/line_deadline.h"

std::size_t LineOutput::Queue(const char* bytes, std::size_t length) {
  const std::size_t taken = length < room() ? length : room();
  std::memcpy(buffer_ + length_, bytes, taken);
  length_ += taken;
  return taken;
}

std::size_t LineOutput::Encode(const char* bytes, std::size_t length) {
  // Encoded straight into the queue.
  const OutputEncoder::Piece piece =
      encoder_.Encode(bytes, length, buffer_ + length_, room());
  length_ += piece.made;
  return piece.taken;
}

bool LineOutput::WriteAll(long long until, LineWaits& waits) {
  std::size_t sent = 0;
  // A hang-up seen in a wait empties the queue, which ends the loop.
  while (sent < length_) {
    const char* bytes = buffer_ + sent;
    const std::size_t length = length_ - sent;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error, so this returns false instead of
    // raising SIGPIPE.
    const ssize_t n = socket_
                          ? send(fd_, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(fd_, bytes, length);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The limit is checked before waiting, so one that has already passed fails at the first
      // full line.
      if (MonotonicNanoseconds() >= until) return false;  // stopped taking output
      pollfd wanted{fd_, POLLOUT, 0};
      waits.Wait(&wanted, 1, until);
    } else {
      return false;
    }
  }
  length_ = 0;
  return true;
}
