#pragma once

#include <cstddef>

#include "line/line_waits.h"
#include "line/output_encoder.h"

/// The caller's output: a queue of bytes encoded for the line, where a
/// screen waits to go out in one write, and the one write-all loop that
/// empties it without ever blocking.
class LineOutput {
 public:
  /// The caller on `fd`, written as CP437 until Open.
  constexpr explicit LineOutput(int fd) : fd_(fd) {}

  /// Writes to `fd` from now on, as UTF-8 or CP437; a socket gets telnet's
  /// 255 doubled and is written without blocking by MSG_DONTWAIT, anything
  /// else must already be non-blocking.
  void Open(int fd, bool utf8, bool socket) {
    fd_ = fd;
    socket_ = socket;
    encoder_ = OutputEncoder(utf8, socket);
  }

  /// The descriptor written.
  int fd() const { return fd_; }

  /// Room left in the queue, in bytes.
  std::size_t room() const { return sizeof buffer_ - length_; }

  /// Queues as much of `bytes` as they stand as fits; returns how much.
  std::size_t Queue(const char* bytes, std::size_t length);

  /// Queues the encoding of the longest head of the CP437 `bytes` that fits;
  /// returns how much of them it took (with room for
  /// OutputEncoder::kMostPerByte, at least one byte).
  std::size_t Encode(const char* bytes, std::size_t length);

  /// Drops what is queued.
  void Clear() { length_ = 0; }

  /// Sends what is queued, waiting for room until `until`; false when the line failed or stayed full. What a wait
  /// clears ends the loop as sent.
  bool WriteAll(long long until, LineWaits& waits);

 private:
  int fd_;
  bool socket_ = false;
  OutputEncoder encoder_;
  char buffer_[8192] = {};
  std::size_t length_ = 0;
};
