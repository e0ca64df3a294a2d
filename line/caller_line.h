#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "line/key_decoder.h"
#include "line/output_encoder.h"
#include "line/raw_terminal.h"

/// The caller's line for one run: the descriptors the caller is on, the
/// line's state, the one deadline that every wait asks, what the signals
/// mean for a run, one read loop and one write-all loop. Output is encoded
/// for the line into a buffer, where it waits until the run waits for the
/// caller (a key or a pause), so that a screen goes out in one write.
///
/// The deadline is the sooner of the idle limit (so many seconds without a
/// key reaching the wall; each key starts it again, but a dropped one does
/// not, or input without end could hold the drop for ever) and the end of
/// the time left from the drop file. Every wait asks it: the key read, the
/// type-ahead drop, the output's writes (a write never blocks: it waits for
/// room until the deadline) and the pauses. A wait that begins past it sends
/// nothing. Input that fills the read buffer is read with a short rest in
/// between, so that input without end does not take the CPU. Both limits
/// count from the first moment the deadline is asked: no deadline can pass
/// before it, and the screen need not wait for the clock's first read,
/// which costs a page of its own.
///
/// The line's state, and how a run ends by it:
/// - open: as the run starts, and again at each wait.
/// - finished: the caller pressed the last Enter of a line the wall saves.
///   Until the next wait each text goes out at once, since a save that takes
///   its time may follow.
/// - gone: end of input, a read or write error, SIGHUP, the deadline passing
///   while a write waits for room (a line that stops taking output), or the
///   idle limit passing at a key read, the drop or a pause. The run ends as
///   a hang-up: at once, status 0, nothing more sent. After a finished line,
///   though, only the output stops: the wall still saves the line, keys
///   already read still count, and the run ends at the next wait.
/// - timed out: the time left ran out at a key read, the drop or a pause.
///   The caller is still on line: the run ends (a line being typed is not
///   saved; a finished one was, before the wait), what was not yet sent is
///   dropped and `ESC [0m` goes out last with an attempt of bounded length,
///   so that the board's next screen does not inherit the closing screen's
///   black. With no time left at all the run ends before sending anything.
///
/// SIGTERM, SIGINT, SIGQUIT and every other signal that ends a process by
/// default end the run by that signal (RunSignals); the terminal and the
/// descriptors' flags are given back on that way out, at a crash, on every
/// other, and before a stop by SIGTSTP. After any stop they are taken again:
/// raw mode and writes that never block.
class CallerLine {
 public:
  /// How long a caller may sit without pressing a key.
  static constexpr int kIdleSeconds = 200;
  static constexpr long long kNoTimeLimit = -1;

  enum class State : std::uint8_t { kOpen, kFinished, kGone, kTimedOut };

  /// The caller on `in` and `out`, `idleSeconds` without a key counting as
  /// gone. Constant-initialised, so that a line at namespace scope costs
  /// nothing at start-up: its buffers stay untouched until used.
  constexpr CallerLine(int in, int out, int idleSeconds)
      : in_(in), out_(out), idleSeconds_(idleSeconds) {}
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  /// Takes the line for the run: the caller on `socket` in place of in and
  /// out when it is 0 or more, `secondsLeft` of time (kNoTimeLimit: none),
  /// keys read as UTF-8 or CP437. Installs the signal handlers, puts a
  /// terminal in raw mode, and on a socket speaks telnet:
  /// offers to echo and to go ahead without a signal (and, for CP437, binary
  /// both ways). What is waiting already is dropped at the first key read.
  /// Call once, before anything else.
  void Open(int socket, long long secondsLeft, bool utf8);

  State state() const { return state_; }

  /// Waits for the caller's next key. Ends the run when the line is gone or
  /// the deadline passes first.
  Key NextKey();

  /// At the next key read, before the output waiting for it goes out, what
  /// has arrived by then is dropped: whole keys, a key that began in it
  /// included, within the deadline.
  void DropTypeAhead() { dropPending_ = true; }

  /// The caller pressed the last Enter of a line the wall saves.
  void FinishLine();

  /// Queues the CP437 `bytes` to be sent as the line takes them
  /// (OutputEncoder: UTF-8 or CP437, 255 doubled on telnet).
  void Send(const char* bytes, std::size_t length);

  /// Sends what is queued, waiting for room no later than the deadline.
  void Flush();

  /// Waits `microseconds` after everything queued has gone out. The pauses
  /// keep to a schedule, so that the time spent sending between them does
  /// not add up over an animation.
  void Pause(std::int32_t microseconds);

  /// Acts on the signals that came since the last look: for calls that take
  /// long between waits, such as reading a big file.
  void CheckSignals();

  /// Ends the run as the closing screen does: `ESC [0m` last, status 0;
  /// a line that is gone gets nothing more.
  [[noreturn]] void End();

 private:
  // The deadline, starting the clock if it has not started.
  long long Deadline();
  void StartClock();
  // The start of every wait: ends a run whose line is gone or whose
  // deadline has passed, and closes a finished line.
  void BeginWait();
  // Waits until `until` for `fds` (none: just waits), woken early by any
  // signal the run heeds; returns what ppoll returns.
  int Wait(pollfd* fds, int count, long long until);
  // Reads what the caller sent into the input buffer: with `wait`, waiting
  // for it within the deadline; without, false when nothing more has
  // arrived, or ever will.
  bool Receive(bool wait);
  void Drop();
  // Queues `bytes` as they stand.
  void Append(const char* bytes, std::size_t length);
  // Sends what is queued, waiting for room until `until` (kAtDeadline: the
  // deadline); false when the line failed or stayed full.
  bool WriteAll(long long until);
  // The caller is gone: ends the run, or after a finished line only stops
  // the output.
  void Lose();
  [[noreturn]] void Expire();
  [[noreturn]] void EndTimedOut();
  [[noreturn]] void Leave();

  int in_;
  int out_;
  int idleSeconds_;
  bool socket_ = false;
  State state_ = State::kOpen;
  bool dropPending_ = false;
  long long secondsLeft_ = kNoTimeLimit;
  bool clockStarted_ = false;
  long long lastKeyNanoseconds_ = 0;
  long long timeUpNanoseconds_ = 0;
  long long nextWakeNanoseconds_ = 0;  // the pause schedule
  KeyDecoder decoder_{false, false};
  OutputEncoder encoder_;
  std::size_t outputLength_ = 0;
  unsigned char input_[512] = {};
  std::size_t inputStart_ = 0;
  std::size_t inputEnd_ = 0;
  // Last: a screen fills only its head, and the pages past it stay
  // untouched.
  char output_[8192] = {};
};
