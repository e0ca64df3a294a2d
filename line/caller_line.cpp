#include "line/caller_line.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "line/line_modes.h"
#include "line/run_signals.h"

namespace {

// How long the colour reset of a timed-out run may wait for room.
constexpr long long kLastWordNanoseconds = kSecond;

constexpr char kResetColours[] = "\x1b[0m";

// Telnet, for a line that is a socket.
constexpr char kIac = '\xFF';
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = 0;
constexpr char kEcho = 1;
constexpr char kSuppressGoAhead = 3;

}  // namespace

void CallerLine::Open(int socket, long long secondsLeft, bool utf8) {
  const int in = socket >= 0 ? socket : input_.fd();
  const int out = socket >= 0 ? socket : output_.fd();

  const LineModes modes = TakeLineModes(in, out);
  input_.Open(in, utf8, modes.socket);
  output_.Open(out, utf8, modes.socket);

  deadline_.Start(secondsLeft);
  if (secondsLeft == 0) Leave();  // before anything is sent
  // A board may leave keys behind, such as the LF or NUL of the Enter that
  // chose the door: they must not answer the question.
  dropPending_ = true;

  // A board that hands over its socket negotiated before and now leaves the
  // stream to the door, and inetd negotiated nothing: without these the
  // caller's client echoes each key itself and sends whole lines. The
  // answers are consumed with the keys, never waited for.
  if (!modes.socket) return;
  const char offer[] = {kIac, kWill, kEcho,   kIac, kWill, kSuppressGoAhead,
                        kIac, kWill, kBinary, kIac, kDo,   kBinary};
  // UTF-8 goes as text; CP437 needs all eight bits taken as they are.
  Append(offer, utf8 ? 6 : sizeof offer);
}

void CallerLine::BeginWait() {
  if (state_ == State::kGone) Leave();
  if (state_ == State::kFinished) state_ = State::kOpen;
  if (MonotonicNanoseconds() >= Deadline()) Expire();
}

int CallerLine::Wait(pollfd* fds, int count, long long until) {
  const sigset_t waking = WakingSignals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &waking, &open);
  CheckSignals();
  RetakeLineModes();
  long long left = until - MonotonicNanoseconds();
  if (left < 0 || state_ == State::kGone) left = 0;
  const timespec timeout{static_cast<time_t>(left / kSecond),
                         static_cast<long>(left % kSecond)};
  const int ready = ppoll(fds, static_cast<nfds_t>(count), &timeout, &open);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);
  errno = error;
  return ready;
}

void CallerLine::CheckSignals() {
  if (HungUp()) Lose();
  if (const int signal = EndingSignal()) {
    GiveBackLineModes(false);
    EndBySignal(signal);
  }
}

Key CallerLine::NextKey() {
  if (state_ == State::kFinished) state_ = State::kOpen;
  if (dropPending_) {
    dropPending_ = false;
    // Before the field is shown: what comes after is meant for it.
    if (!input_.Drop(*this)) Expire();  // input without end
  }
  for (;;) {
    // Keys that arrived before the line dropped still count: they may finish
    // a line. The run ends when it would wait for more.
    const Key key = input_.NextKey();
    if (key.kind != Key::kNone) {
      deadline_.KeyArrived();
      return key;
    }
    BeginWait();
    Flush();
    switch (input_.Receive(true, *this)) {
      case LineInput::Read::kPassed:
        Expire();
      case LineInput::Read::kEnded:
        Leave();
      case LineInput::Read::kGot:
      case LineInput::Read::kNothing:
        break;
    }
  }
}

void CallerLine::FinishLine() {
  if (state_ == State::kOpen) state_ = State::kFinished;
}

void CallerLine::Append(const char* bytes, std::size_t length) {
  while (length > 0 && state_ != State::kGone) {
    if (output_.room() == 0) Flush();
    const std::size_t taken = output_.Queue(bytes, length);
    bytes += taken;
    length -= taken;
  }
}

void CallerLine::Send(const char* bytes, std::size_t length) {
  while (length > 0 && state_ != State::kGone) {
    if (output_.room() < OutputEncoder::kMostPerByte) Flush();
    const std::size_t taken = output_.Encode(bytes, length);
    bytes += taken;
    length -= taken;
  }
}

void CallerLine::Flush() {
  if (!output_.WriteAll(Deadline(), *this)) Lose();
}

void CallerLine::Pause(std::int32_t microseconds) {
  BeginWait();
  Flush();
  // A run that fell behind by more than a pause starts the schedule afresh.
  const long long length = microseconds * 1000LL;
  const long long now = MonotonicNanoseconds();
  if (nextWakeNanoseconds_ + length < now) nextWakeNanoseconds_ = now;
  nextWakeNanoseconds_ += length;
  for (;;) {
    const long long moment = MonotonicNanoseconds();
    if (moment >= Deadline()) Expire();
    if (moment >= nextWakeNanoseconds_) break;
    Wait(nullptr, 0, std::min(nextWakeNanoseconds_, Deadline()));
  }
  CheckSignals();
}

void CallerLine::Lose() {
  // Nobody is left to see what is still queued, or anything sent later.
  output_.Clear();
  if (state_ != State::kFinished && state_ != State::kGone) Leave();
  state_ = State::kGone;
}

void CallerLine::Expire() {
  if (deadline_.TimeUpFirst()) EndTimedOut();
  Leave();  // the idle limit: the caller is gone
}

void CallerLine::EndTimedOut() {
  state_ = State::kTimedOut;
  output_.Clear();  // the rest of a screen there is no time left for
  Append(kResetColours, sizeof kResetColours - 1);
  output_.WriteAll(MonotonicNanoseconds() + kLastWordNanoseconds, *this);
  Leave();
}

void CallerLine::End() {
  if (state_ != State::kGone) {
    // The board's next screen, or the sysop's prompt, must not come out in
    // the closing screen's black.
    Append(kResetColours, sizeof kResetColours - 1);
    Flush();
  }
  Leave();
}

void CallerLine::Leave() {
  GiveBackLineModes(true);
  if (atEnd_ != nullptr) {
    const long long left = Deadline() - MonotonicNanoseconds();
    atEnd_(left > 0 ? left / 1000000 : 0);
  }
  std::exit(0);
}
