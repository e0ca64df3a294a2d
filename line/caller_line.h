#pragma once

#include <cstddef>
#include <cstdint>

#include "line/key_decoder.h"
#include "line/line_deadline.h"
#include "line/line_input.h"
#include "line/line_output.h"
#include "line/line_waits.h"

/// The caller's line for one run: its state, the run's waits and how a run
/// ends by them. Output waits in a queue until the run waits for the caller
/// (a key or a pause), so that a screen goes out in one write. A run ends,
/// and from then on every call returns at once with nothing more sent, when
/// the line is gone (end of input, a failed read or write, a line that stops
/// taking output, SIGHUP), when the idle limit or the time left runs out, or
/// when SIGTERM, SIGINT, SIGQUIT or any other signal that ends a process by
/// default comes (RunSignals); the closing screen ends it by End. Only a
/// gone line gets nothing more: every other end drops what was not sent and
/// sends `ESC [0m` last, within a short bound, so that the board's next
/// screen does not come out in the wall's colours. A signal is noted for the
/// caller to end the process by (EndingSignal) once the run is over. After
/// the last Enter of a line a gone line only stops the output: the keys
/// read by then still count, and the run ends at its next wait. The
/// terminal and the
/// descriptors' flags are given back as the run ends and on a crash, and
/// before a stop by SIGTSTP; after any stop they are taken again.
class CallerLine : private LineWaits {
 public:
  /// How long a caller may sit without pressing a key.
  static constexpr int kIdleSeconds = 200;
  /// Time left without end.
  static constexpr long long kNoTimeLimit = LineDeadline::kNoTimeLimit;

  /// kOpen as the run starts and at each wait; kFinished after the last
  /// Enter of a line the wall saves, texts going out at once until the next
  /// wait; kGone when the caller left after that, nothing more sent and the
  /// run ending at its next wait; kEnded once the run is over.
  enum class State : std::uint8_t { kOpen, kFinished, kGone, kEnded };

  /// The caller on `in` and `out`, `idleSeconds` without a key counting as
  /// gone. Constant-initialised, so that a line at namespace scope costs
  /// nothing at start-up: its buffers stay untouched until used.
  constexpr CallerLine(int in, int out, int idleSeconds)
      : deadline_(idleSeconds), input_(in), output_(out) {}
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  /// Takes the line for the run: the caller on `socket` in place of in and
  /// out when it is 0 or more, `secondsLeft` of time (kNoTimeLimit: none),
  /// keys read as UTF-8 or CP437. Installs the signal handlers, puts a
  /// terminal in raw mode, starts the clock, and on a socket speaks telnet:
  /// offers to echo and to go ahead without a signal (and, for CP437, binary
  /// both ways). What is waiting already is dropped at the first key read;
  /// with no time left the run ends before anything is sent. Call once,
  /// before anything else.
  void Open(int socket, long long secondsLeft, bool utf8);

  /// The line's state now.
  State state() const { return state_; }

  /// True once the run is over.
  bool Ended() const { return state_ == State::kEnded; }

  /// The signal that ended the run, for the process to end by; 0: none.
  int EndingSignal() const { return endingSignal_; }

  /// Waits for the caller's next key. No key (Key::kNone) when the run has
  /// ended, or ends first.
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

  /// Ends the run as the closing screen does: what is queued, then
  /// `ESC [0m` last.
  void End();

 private:
  // LineWaits: the deadline, and the one wait, woken early by any signal the
  // run heeds; once the run has ended it returns at once.
  long long Deadline() override { return deadline_.At(); }
  int Wait(pollfd* fds, int count, long long until) override;
  // The start of every wait: ends a run whose deadline has passed, and
  // closes a finished line.
  void BeginWait();
  // Queues `bytes` as they stand.
  void Append(const char* bytes, std::size_t length);
  // Whether output still goes to the caller.
  bool Sending() const {
    return state_ == State::kOpen || state_ == State::kFinished;
  }
  // The caller is gone: the run ends with nothing more sent, or after a
  // finished line only the output stops.
  void Lose();
  // The run ends with the caller still on line: ESC [0m last.
  void EndOnLine();
  // Gives the line back for good, and the run is over; a signal that came
  // meanwhile is the one the process ends by.
  void Close();
  // The seldom sent signals that ask a run to end are heard from the run's
  // first wait on (HearSeldomSignals), or from its end if it never waited.
  void HearEverySignal();

  LineDeadline deadline_;
  State state_ = State::kOpen;
  bool dropPending_ = false;
  bool lastWord_ = false;  // EndOnLine is sending its ESC [0m
  bool everySignal_ = false;  // HearEverySignal came
  int endingSignal_ = 0;
  long long nextWakeNanoseconds_ = 0;  // the pause schedule
  LineInput input_;
  LineOutput output_;
};
