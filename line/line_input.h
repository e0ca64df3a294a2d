#pragma once

#include <cstddef>
#include <cstdint>

#include "line/key_decoder.h"
#include "line/line_waits.h"

/// The caller's input: the one read loop into a buffer, the key decoder
/// over it, and the drop of what was typed ahead.
class LineInput {
 public:
  /// How a read for more input came out.
  enum class Read : std::uint8_t {
    kGot,      ///< bytes to decode
    kNothing,  ///< (only without waiting) nothing more now, or ever
    kEnded,    ///< end of input, the line failed, or the run is over
    kPassed,   ///< the deadline passed first
  };

  /// The caller on `fd`, read as CP437 without telnet until Open.
  constexpr explicit LineInput(int fd) : fd_(fd) {}

  /// Reads from `fd` from now on, keys as UTF-8 or CP437, telnet or not.
  void Open(int fd, bool utf8, bool telnet) {
    fd_ = fd;
    decoder_ = KeyDecoder(utf8, telnet);
  }

  /// The descriptor read.
  int fd() const { return fd_; }

  /// The next whole key in what has been read; kNone when none is left.
  Key NextKey();

  /// Reads what the caller sent, replacing what was read before: with
  /// `wait`, waiting for it within the deadline; without, kNothing when
  /// nothing has arrived. A read that fills the buffer is followed by a short
  /// rest, so that input without end does not take the CPU.
  Read Receive(bool wait, LineWaits& waits);

  /// Drops what has arrived by now, whole keys and a key that began in it;
  /// false when input kept coming past the deadline.
  bool Drop(LineWaits& waits);

 private:
  int fd_;
  KeyDecoder decoder_{false, false};
  unsigned char buffer_[512] = {};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};
