#include "line/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "line/run_signals.h"

namespace {

// What the crash path needs to give the line's flags back. All zero at
// start, so that they share the zeroed pages the run touches anyway.
volatile sig_atomic_t flagsChanged = 0;
int flagsFd = 0;  // meant only while flagsChanged
int savedFlags = 0;

// Async-signal-safe: ioctl and fcntl are.
void GiveBack() {
  RawTerminal::RestoreNow();
  if (flagsChanged) fcntl(flagsFd, F_SETFL, savedFlags);
}

// After a stop, the line as the run had it: a shell (dash) clears O_NONBLOCK
// when it takes the terminal back, and a blocking write would let a caller
// who stops reading hold the node. Raw mode first: in the background it
// stops the door again (SIGTTOU) before the shell's flags change.
void TakeBack() {
  if (RawTerminal::Refresh() && flagsChanged) {
    fcntl(flagsFd, F_SETFL, savedFlags | O_NONBLOCK);
  }
}

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

constexpr long long kSecond = 1000000000LL;
// Time enough for any caller, and far from the end of the clock's range.
constexpr long long kLongestSeconds = 1000000000LL;
constexpr long long kNever = 0x7FFFFFFFFFFFFFFFLL;
// After a read that fills the whole buffer, input is coming faster than
// anyone types (a paste, a flood, /dev/zero): a rest this long before the
// next read keeps it from taking the CPU, and still reads 50 KB a second.
constexpr long long kRestNanoseconds = 10000000LL;
// How long the colour reset of a timed-out run may wait for room.
constexpr long long kLastWordNanoseconds = kSecond;
// A write's limit that is the deadline, read only if the line is full.
constexpr long long kAtDeadline = -1;

constexpr char kResetColours[] = "\x1b[0m";

// Telnet, for a line that is a socket.
constexpr char kIac = '\xFF';
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = 0;
constexpr char kEcho = 1;
constexpr char kSuppressGoAhead = 3;

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

void CallerLine::Open(int socket, long long secondsLeft, bool utf8) {
  if (socket >= 0) in_ = out_ = socket;

  InstallRunSignals(GiveBack, RawTerminal::OnContinue);

  // A board's pipe or socket is read as it comes, with no terminal modes;
  // and a caller on a terminal is not on telnet, so a terminal needs no
  // look at what the output is.
  const bool terminal = RawTerminal::Enter(in_);
  socket_ = !terminal && IsSocket(out_);

  // A write must never block, or a line that stops taking output would hold
  // the node for ever. A socket is written with MSG_DONTWAIT, which changes
  // nothing the board shares: a board that hands its socket over keeps it
  // open, and may well rely on its own flags. Anything else gets O_NONBLOCK,
  // which belongs to the open file description, shared with whoever passed
  // it on (the board, the sysop's shell) and, on a terminal, usually with
  // stdin too: so it is given back on every way out, as raw mode is, and
  // every read of ours follows a poll and takes EAGAIN in its stride.
  // Reopening the line instead would leave the shared description alone but
  // needs /proc, and works for neither sockets nor every kind of device.
  if (!socket_) {
    const int flags = fcntl(out_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
      flagsFd = out_;
      savedFlags = flags;
      flagsChanged = 1;
      if (fcntl(out_, F_SETFL, flags | O_NONBLOCK) != 0) flagsChanged = 0;
    }
  }
  decoder_ = KeyDecoder(utf8, socket_);
  encoder_ = OutputEncoder(utf8, socket_);

  secondsLeft_ = secondsLeft;
  if (secondsLeft == 0) Leave();  // before anything is sent
  // A board may leave keys behind, such as the LF or NUL of the Enter that
  // chose the door: they must not answer the question.
  dropPending_ = true;

  // A board that hands over its socket negotiated before and now leaves the
  // stream to the door, and inetd negotiated nothing: without these the
  // caller's client echoes each key itself and sends whole lines. The
  // answers are consumed with the keys, never waited for.
  if (!socket_) return;
  const char offer[] = {kIac, kWill, kEcho,   kIac, kWill, kSuppressGoAhead,
                        kIac, kWill, kBinary, kIac, kDo,   kBinary};
  // UTF-8 goes as text; CP437 needs all eight bits taken as they are.
  Append(offer, utf8 ? 6 : sizeof offer);
}

void CallerLine::StartClock() {
  const long long now = Now();
  lastKeyNanoseconds_ = now;
  timeUpNanoseconds_ =
      secondsLeft_ < 0
          ? kNever
          : now + std::min(secondsLeft_, kLongestSeconds) * kSecond;
  clockStarted_ = true;
}

long long CallerLine::Deadline() {
  if (!clockStarted_) StartClock();
  return std::min(lastKeyNanoseconds_ + idleSeconds_ * kSecond,
                  timeUpNanoseconds_);
}

void CallerLine::BeginWait() {
  if (state_ == State::kGone) Leave();
  if (state_ == State::kFinished) state_ = State::kOpen;
  // Before the clock starts no deadline can have passed.
  if (clockStarted_ && Now() >= Deadline()) Expire();
}

int CallerLine::Wait(pollfd* fds, int count, long long until) {
  const sigset_t waking = WakingSignals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &waking, &open);
  CheckSignals();
  TakeBack();
  long long left = until - Now();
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
    RawTerminal::Restore();
    GiveBack();
    EndBySignal(signal);
  }
}

Key CallerLine::NextKey() {
  if (state_ == State::kFinished) state_ = State::kOpen;
  if (dropPending_) {
    dropPending_ = false;
    Drop();  // before the field is shown: what comes after is meant for it
  }
  for (;;) {
    // Keys that arrived before the line dropped still count: they may finish
    // a line. The run ends when it would wait for more.
    while (inputStart_ < inputEnd_) {
      const Key key = decoder_.Feed(input_[inputStart_++]);
      if (key.kind != Key::kNone) {
        lastKeyNanoseconds_ = Now();
        return key;
      }
    }
    BeginWait();
    Flush();
    Receive(true);
  }
}

void CallerLine::Drop() {
  for (;;) {
    // Every byte still goes through the decoder, so that a telnet command or
    // a key cut by the burst's end stays whole.
    while (inputStart_ < inputEnd_) decoder_.Feed(input_[inputStart_++]);
    if (!Receive(false)) break;
    if (Now() >= Deadline()) Expire();  // input without end
  }
  decoder_.DropKeyInProgress();
}

bool CallerLine::Receive(bool wait) {
  for (;;) {
    pollfd ready{in_, POLLIN, 0};
    const int n = wait ? Wait(&ready, 1, Deadline()) : poll(&ready, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 && !wait) return false;
    if (n < 0) Leave();
    if (n == 0) {
      if (Now() >= Deadline()) Expire();
      continue;
    }
    const ssize_t got = read(in_, input_, sizeof input_);
    if (got > 0) {
      inputStart_ = 0;
      inputEnd_ = static_cast<std::size_t>(got);
      if (inputEnd_ == sizeof input_) {
        const long long until = std::min(Now() + kRestNanoseconds, Deadline());
        while (Now() < until) Wait(nullptr, 0, until);
      }
      return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input or a dead line: the run ends at a wait, and a drop has
    // only nothing more to drop.
    if (!wait) return false;
    Leave();
  }
}

void CallerLine::FinishLine() {
  if (state_ == State::kOpen) state_ = State::kFinished;
}

void CallerLine::Append(const char* bytes, std::size_t length) {
  while (length > 0 && state_ != State::kGone) {
    if (outputLength_ == sizeof output_) Flush();
    std::size_t room = sizeof output_ - outputLength_;
    if (room > length) room = length;
    std::memcpy(output_ + outputLength_, bytes, room);
    outputLength_ += room;
    bytes += room;
    length -= room;
  }
}

void CallerLine::Send(const char* bytes, std::size_t length) {
  // Encoded straight into the queue.
  while (length > 0 && state_ != State::kGone) {
    if (sizeof output_ - outputLength_ < OutputEncoder::kMostPerByte) Flush();
    const OutputEncoder::Piece piece =
        encoder_.Encode(bytes, length, output_ + outputLength_,
                        sizeof output_ - outputLength_);
    outputLength_ += piece.made;
    bytes += piece.taken;
    length -= piece.taken;
  }
}

void CallerLine::Flush() {
  if (!WriteAll(kAtDeadline)) Lose();
}

bool CallerLine::WriteAll(long long until) {
  std::size_t sent = 0;
  // Lose empties the queue, which ends the loop.
  while (sent < outputLength_) {
    TakeBack();  // a stop may come between any two writes
    const char* bytes = output_ + sent;
    const std::size_t length = outputLength_ - sent;
    const ssize_t n = socket_
                          ? send(out_, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(out_, bytes, length);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (until == kAtDeadline) until = Deadline();
      if (Now() >= until) return false;  // the line stopped taking output
      pollfd room{out_, POLLOUT, 0};
      Wait(&room, 1, until);
    } else {
      return false;
    }
  }
  outputLength_ = 0;
  return true;
}

void CallerLine::Pause(std::int32_t microseconds) {
  BeginWait();
  Flush();
  // A run that fell behind by more than a pause starts the schedule afresh.
  const long long length = microseconds * 1000LL;
  const long long now = Now();
  if (nextWakeNanoseconds_ + length < now) nextWakeNanoseconds_ = now;
  nextWakeNanoseconds_ += length;
  for (;;) {
    const long long moment = Now();
    if (moment >= Deadline()) Expire();
    if (moment >= nextWakeNanoseconds_) break;
    Wait(nullptr, 0, std::min(nextWakeNanoseconds_, Deadline()));
  }
  CheckSignals();
}

void CallerLine::Lose() {
  // Nobody is left to see what is still queued, or anything sent later.
  outputLength_ = 0;
  if (state_ != State::kFinished && state_ != State::kGone) Leave();
  state_ = State::kGone;
}

void CallerLine::Expire() {
  if (timeUpNanoseconds_ <= lastKeyNanoseconds_ + idleSeconds_ * kSecond) {
    EndTimedOut();
  }
  Leave();  // the idle limit: the caller is gone
}

void CallerLine::EndTimedOut() {
  state_ = State::kTimedOut;
  outputLength_ = 0;  // the rest of a screen there is no time left for
  Append(kResetColours, sizeof kResetColours - 1);
  WriteAll(Now() + kLastWordNanoseconds);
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
  RawTerminal::Restore();
  GiveBack();
  flagsChanged = 0;
  std::exit(0);
}
