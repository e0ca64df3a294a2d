#include "line/caller_line.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "line/line_modes.h"
#include "line/run_signals.h"

namespace {

// How long the colour reset of a run that ends with the caller on line may
// wait for room.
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
  if (secondsLeft == 0) {
    Close();  // before anything is sent
    return;
  }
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
  if (state_ == State::kGone) Close();
  if (state_ == State::kFinished) state_ = State::kOpen;
  if (MonotonicNanoseconds() >= Deadline()) EndOnLine();
}

int CallerLine::Wait(pollfd* fds, int count, long long until) {
  HearEverySignal();
  const sigset_t waking = WakingSignals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &waking, &open);
  // The last word waits for room alone: the signals have had their say.
  if (!lastWord_) {
    CheckSignals();
    if (Ended()) {
      sigprocmask(SIG_SETMASK, &open, nullptr);
      errno = ECANCELED;
      return -1;
    }
    RetakeLineModes();
  }
  long long left = until - MonotonicNanoseconds();
  if (left < 0) left = 0;
  const timespec timeout{static_cast<time_t>(left / kSecond),
                         static_cast<long>(left % kSecond)};
  const int ready = ppoll(fds, static_cast<nfds_t>(count), &timeout, &open);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);
  errno = error;
  return ready;
}

void CallerLine::CheckSignals() {
  if (Ended()) return;
  if (HungUp()) Lose();
  if (Ended()) return;
  if (const int signal = ::EndingSignal()) {
    endingSignal_ = signal;
    EndOnLine();
  }
}

Key CallerLine::NextKey() {
  if (Ended()) return Key{};
  if (state_ == State::kFinished) state_ = State::kOpen;
  if (dropPending_) {
    dropPending_ = false;
    // Before the field is shown: what comes after is meant for it.
    if (!input_.Drop(*this)) EndOnLine();  // input without end
  }
  while (!Ended()) {
    // Keys that arrived before the line dropped still count: they may finish
    // a line. The run ends when it would wait for more.
    const Key key = input_.NextKey();
    if (key.kind != Key::kNone) {
      deadline_.KeyArrived();
      return key;
    }
    BeginWait();
    Flush();
    if (Ended()) return Key{};
    switch (input_.Receive(true, *this)) {
      case LineInput::Read::kPassed:
        EndOnLine();
        return Key{};
      case LineInput::Read::kEnded:
        Lose();
        return Key{};
      case LineInput::Read::kGot:
      case LineInput::Read::kNothing:
        break;
    }
  }
  return Key{};
}

void CallerLine::FinishLine() {
  if (state_ == State::kOpen) state_ = State::kFinished;
}

void CallerLine::Append(const char* bytes, std::size_t length) {
  while (length > 0 && Sending()) {
    if (output_.room() == 0) Flush();
    const std::size_t taken = output_.Queue(bytes, length);
    bytes += taken;
    length -= taken;
  }
}

void CallerLine::Send(const char* bytes, std::size_t length) {
  while (length > 0 && Sending()) {
    if (output_.room() < OutputEncoder::kMostPerByte) Flush();
    const std::size_t taken = output_.Encode(bytes, length);
    bytes += taken;
    length -= taken;
  }
}

void CallerLine::Flush() {
  if (!Sending()) return;
  if (!output_.WriteAll(Deadline(), *this)) Lose();
}

void CallerLine::Pause(std::int32_t microseconds) {
  if (Ended()) return;
  BeginWait();
  Flush();
  // A run that fell behind by more than a pause starts the schedule afresh.
  const long long length = microseconds * 1000LL;
  const long long now = MonotonicNanoseconds();
  if (nextWakeNanoseconds_ + length < now) nextWakeNanoseconds_ = now;
  nextWakeNanoseconds_ += length;
  while (!Ended()) {
    const long long moment = MonotonicNanoseconds();
    if (moment >= Deadline()) {
      EndOnLine();
      return;
    }
    if (moment >= nextWakeNanoseconds_) break;
    Wait(nullptr, 0, std::min(nextWakeNanoseconds_, Deadline()));
  }
  CheckSignals();
}

void CallerLine::Lose() {
  // Nobody is left to see what is still queued, or anything sent later.
  output_.Clear();
  if (state_ == State::kFinished) {
    state_ = State::kGone;
  } else if (state_ == State::kOpen) {
    Close();
  }
}

void CallerLine::EndOnLine() {
  if (Ended()) return;
  output_.Clear();  // the rest of a screen the run has no time left for
  if (state_ != State::kGone) {
    Append(kResetColours, sizeof kResetColours - 1);
    lastWord_ = true;
    output_.WriteAll(MonotonicNanoseconds() + kLastWordNanoseconds, *this);
    lastWord_ = false;
  }
  Close();
}

void CallerLine::End() {
  // The board's next screen, or the sysop's prompt, must not come out in
  // the closing screen's black.
  Append(kResetColours, sizeof kResetColours - 1);
  Flush();
  if (!Ended()) Close();
}

void CallerLine::Close() {
  // What a loop that waited had left to send is dropped with the rest.
  output_.Clear();
  GiveBackLineModes(true);
  HearEverySignal();
  if (endingSignal_ == 0) endingSignal_ = ::EndingSignal();
  state_ = State::kEnded;
}

void CallerLine::HearEverySignal() {
  if (everySignal_) return;
  everySignal_ = true;
  HearSeldomSignals();
}
