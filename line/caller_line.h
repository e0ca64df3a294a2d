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
/// (a key or a pause), so that a screen goes out in one write. A line that
/// is gone (end of input, a failed read or write, a line that stops taking
/// output, SIGHUP, the idle limit) ends the run at once with status 0 and
/// nothing more sent, except that after a finished line only the output
/// stops; a run whose time left ran out sends `ESC [0m` last and ends.
/// SIGTERM, SIGINT, SIGQUIT and every other signal that ends a process by
/// default end it by that signal (RunSignals). The terminal and the
/// descriptors' flags are given back on every way out, a crash included,
/// and before a stop by SIGTSTP; after any stop they are taken again.
class CallerLine : private LineWaits {
 public:
  /// How long a caller may sit without pressing a key.
  static constexpr int kIdleSeconds = 200;
  /// Time left without end.
  static constexpr long long kNoTimeLimit = LineDeadline::kNoTimeLimit;

  /// kOpen as the run starts and at each wait; kFinished after the last
  /// Enter of a line the wall saves, texts going out at once until the next
  /// wait; kGone when the caller left; kTimedOut when the time left ran out.
  enum class State : std::uint8_t { kOpen, kFinished, kGone, kTimedOut };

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

  /// Work for the run's very end: called as a run ends with status 0 (the
  /// closing screen's end, a hang-up, the idle limit, the time running out),
  /// once all that was sent has left and the line is given back, with the
  /// milliseconds left until the run's deadline (0 once it has passed).
  using EndHook = void (*)(long long millisecondsLeft);

  /// Has `hook` run at the run's end as EndHook says; null: nothing.
  void AtEnd(EndHook hook) { atEnd_ = hook; }

 private:
  // LineWaits: the deadline, and the one wait, woken early by any signal the
  // run heeds.
  long long Deadline() override { return deadline_.At(); }
  int Wait(pollfd* fds, int count, long long until) override;
  // The start of every wait: ends a run whose line is gone or whose
  // deadline has passed, and closes a finished line.
  void BeginWait();
  // Queues `bytes` as they stand.
  void Append(const char* bytes, std::size_t length);
  // The caller is gone: ends the run, or after a finished line only stops
  // the output.
  void Lose();
  [[noreturn]] void Expire();
  [[noreturn]] void EndTimedOut();
  [[noreturn]] void Leave();

  LineDeadline deadline_;
  State state_ = State::kOpen;
  bool dropPending_ = false;
  long long nextWakeNanoseconds_ = 0;  // the pause schedule
  EndHook atEnd_ = nullptr;
  LineInput input_;
  LineOutput output_;
};
