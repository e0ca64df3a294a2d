#include "host/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "line/cp437.h"
#include "files/file_store.h"
#include "line/format_text.h"
#include "line/line_editor.h"
#include "line/locale_charset.h"
#include "files/settings_table.h"

namespace {

// What the signal handlers may touch: flags, and what the crash path needs
// to give the caller's terminal back.
volatile sig_atomic_t hungUp = 0;
volatile sig_atomic_t terminatedBy = 0;
volatile sig_atomic_t rawActive = 0;
int rawFd = -1;
termios savedTermios;

void OnHangUp(int) { hungUp = 1; }
void OnTerminate(int signal) { terminatedBy = signal; }

// A crash still gives the terminal back. The handler was reset as it ran, so
// the signal raised again takes its default action as soon as the handler
// returns; a fault would recur anyway, a crash signal sent by kill would not.
// It runs on a stack of its own, since a stack overflow leaves none to run on.
alignas(16) char crashStack[64 * 1024];

void OnCrash(int signal) {
  if (rawActive) tcsetattr(rawFd, TCSANOW, &savedTermios);
  raise(signal);
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // never SA_RESTART: a signal must wake a wait
  sigaction(signal, &action, nullptr);
}

// The signals that end a run. They are held off from the last look at their
// flags until the wait has begun, so that none can slip in between and leave
// the wait to run its full length.
sigset_t EndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    sigaddset(&signals, signal);
  }
  return signals;
}

long long NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Time enough for any caller, and far from the end of the clock's range.
constexpr long long kLongestSeconds = 1000000000LL;
constexpr long long kNever = 0x7FFFFFFFFFFFFFFFLL;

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

bool RawTerminal::Enter(int fd) {
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  savedTermios = saved;
  rawFd = fd;
  rawActive = 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    rawActive = 0;
    return false;
  }
  return true;
}

void RawTerminal::Restore() {
  if (!rawActive) return;
  tcsetattr(rawFd, TCSANOW, &savedTermios);
  rawActive = 0;
}

void TerminalHost::Use(const CallerLine& line) {
  charset_ = line.charset;
  if (line.socket >= 0) in_ = out_ = line.socket;
  secondsLeft_ = line.secondsLeft;
}

void TerminalHost::Open() {
  utf8_ = SpeaksUtf8(charset_, std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                     std::getenv("LANG"));
  decoder_ = KeyDecoder(utf8_);

  Handle(SIGHUP, OnHangUp, 0);
  Handle(SIGTERM, OnTerminate, 0);
  Handle(SIGINT, OnTerminate, 0);
  Handle(SIGQUIT, OnTerminate, 0);
  // A dead line or a full disk must come back as a failed write, not a kill.
  Handle(SIGPIPE, SIG_IGN, 0);
  Handle(SIGXFSZ, SIG_IGN, 0);
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof crashStack;
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Handle(crash, OnCrash, SA_RESETHAND | onStack);
  }
  // A board's pipe or socket is read as it comes, with no terminal calls.
  terminal_.Enter(in_);
  StartLine();
}

void TerminalHost::StartLine() {
  timeUpNanoseconds_ =
      secondsLeft_ < 0
          ? kNever
          : NowNanoseconds() +
                std::min(secondsLeft_, kLongestSeconds) * 1000000000LL;
  if (secondsLeft_ == 0) EndAsHangUp();  // before anything is drawn

  // A board that hands over its socket negotiated before and now leaves the
  // stream to the door, and inetd negotiated nothing: without these the
  // caller's client echoes each key itself and sends whole lines. The
  // answers are consumed with the keys, never waited for.
  telnet_ = IsSocket(out_);
  if (!telnet_) return;
  const char offer[] = {kIac, kWill, kEcho,   kIac, kWill, kSuppressGoAhead,
                        kIac, kWill, kBinary, kIac, kDo,   kBinary};
  // UTF-8 goes as text; CP437 needs all eight bits taken as they are.
  Append(offer, utf8_ ? 6 : sizeof offer);
}

int TerminalHost::Wait(pollfd* fds, int count, long long nanoseconds) {
  const sigset_t ending = EndingSignals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &ending, &open);
  CheckSignals();
  if (nanoseconds < 0) nanoseconds = 0;
  const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000LL),
                         static_cast<long>(nanoseconds % 1000000000LL)};
  const int ready = ppoll(fds, static_cast<nfds_t>(count), &timeout, &open);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);
  errno = error;
  return ready;
}

void TerminalHost::CheckSignals() {
  if (hungUp && !lineGone_) HangUp();
  if (terminatedBy) {
    const int signal = terminatedBy;
    terminal_.Restore();
    Handle(signal, SIG_DFL, 0);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // it may be held off by Wait
    raise(signal);
    _exit(128 + signal);
  }
}

void TerminalHost::HangUp() {
  if (!lineFinished_) EndAsHangUp();
  // Nobody is left to see what is still buffered, or anything sent later.
  outputLength_ = 0;
  lineGone_ = true;
}

void TerminalHost::EndAsHangUp() {
  outputLength_ = 0;
  terminal_.Restore();
  _exit(0);
}

void TerminalHost::SendRaw(const char* bytes, std::size_t length) {
  if (!telnet_) {
    Append(bytes, length);
    return;
  }
  // On telnet a 255 starts a command; as a character (CP437's blank) it goes
  // twice.
  for (;;) {
    const void* iac = std::memchr(bytes, kIac, length);
    if (iac == nullptr) break;
    const std::size_t upTo =
        static_cast<std::size_t>(static_cast<const char*>(iac) - bytes) + 1;
    Append(bytes, upTo);
    Append(&kIac, 1);
    bytes += upTo;
    length -= upTo;
  }
  Append(bytes, length);
}

void TerminalHost::Append(const char* bytes, std::size_t length) {
  while (length > 0 && !lineGone_) {
    if (outputLength_ == sizeof output_) Flush();
    std::size_t room = sizeof output_ - outputLength_;
    if (room > length) room = length;
    std::memcpy(output_ + outputLength_, bytes, room);
    outputLength_ += room;
    bytes += room;
    length -= room;
  }
}

void TerminalHost::Send(const char* bytes, std::size_t length) {
  if (!utf8_) {
    SendRaw(bytes, length);
    return;
  }
  // Runs of ASCII go as they are; each PC character becomes its UTF-8 form.
  std::size_t run = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) continue;
    SendRaw(bytes + run, i - run);
    char encoded[4];
    SendRaw(encoded, EncodeUtf8(Cp437ToUnicode(byte), encoded));
    run = i + 1;
  }
  SendRaw(bytes + run, length - run);
}

void TerminalHost::Flush() {
  std::size_t sent = 0;
  // Each way out that hangs up empties the buffer, which ends the loop.
  while (sent < outputLength_) {
    const ssize_t n = write(out_, output_ + sent, outputLength_ - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      CheckSignals();
    } else if (n < 0 && errno == EAGAIN) {
      pollfd wait{out_, POLLOUT, 0};
      if (Wait(&wait, 1, idleSeconds_ * 1000000000LL) == 0) HangUp();
      CheckSignals();
    } else {
      HangUp();
    }
  }
  outputLength_ = 0;
}

Key TerminalHost::NextKey() {
  lineFinished_ = false;
  if (dropTypeAhead_) {
    dropTypeAhead_ = false;
    DropTypeAhead();  // before the field is shown: what comes after is meant for it
  }
  const long long deadline = std::min(
      NowNanoseconds() + idleSeconds_ * 1000000000LL, timeUpNanoseconds_);
  for (;;) {
    // Keys that arrived before the line dropped still count: they may finish
    // a line. The run ends when it would wait for more.
    while (inputStart_ < inputEnd_) {
      const Key key = decoder_.Feed(input_[inputStart_++]);
      if (key.kind != Key::kNone) return key;
    }
    if (lineGone_) EndAsHangUp();
    CheckSignals();
    Flush();
    const long long left = deadline - NowNanoseconds();
    if (left <= 0) EndAsHangUp();
    pollfd wait{in_, POLLIN, 0};
    const int ready = Wait(&wait, 1, left);
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndAsHangUp();
    }
    if (ready == 0) continue;  // the deadline is checked above
    const ssize_t n = read(in_, input_, sizeof input_);
    if (n > 0) {
      inputStart_ = 0;
      inputEnd_ = static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      EndAsHangUp();  // end of input or a dead line
    }
  }
}

void TerminalHost::DropTypeAhead() {
  // Every byte still goes through the decoder, so that a telnet command or a
  // character cut by the burst's end stays whole.
  for (;;) {
    while (inputStart_ < inputEnd_) decoder_.Feed(input_[inputStart_++]);
    pollfd ready{in_, POLLIN, 0};
    const int n = Wait(&ready, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more has arrived, or the next wait tells
    const ssize_t got = read(in_, input_, sizeof input_);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) EndAsHangUp();
    inputStart_ = 0;
    inputEnd_ = static_cast<std::size_t>(got);
  }
}

void TerminalHost::PutText(const char* format, const char* value) {
  CheckSignals();
  // ANSI terminals do not clear on a form feed.
  if (value == nullptr && std::strcmp(format, "\f") == 0) {
    SendRaw("\x1b[2J\x1b[H", 7);
  } else {
    const FormatPieces pieces = SplitFormat(format, value);
    Send(pieces.head, pieces.headLength);
    Send(pieces.value, pieces.valueLength);
    Send(pieces.tail, std::strlen(pieces.tail));
  }
  if (lineFinished_) Flush();
}

void TerminalHost::MoveCursor(std::uint16_t column, std::uint16_t row) {
  char move[24];
  const int n = std::snprintf(move, sizeof move, "\x1b[%u;%uH",
                              static_cast<unsigned>(row),
                              static_cast<unsigned>(column));
  SendRaw(move, static_cast<std::size_t>(n));
}

void TerminalHost::SetInputColour(std::uint8_t colour) {
  // PC colours count blue before red; ANSI counts red first.
  static constexpr char kAnsi[] = "04261537";
  std::snprintf(inputColour_, sizeof inputColour_, "\x1b[%c;3%cm",
                (colour & 8) ? '1' : '0', kAnsi[colour & 7]);
}

std::uint8_t TerminalHost::AskYesNo(std::uint8_t enterMeansYes) {
  for (;;) {
    const Key key = NextKey();
    const bool yes = (key.kind == Key::kCharacter &&
                      (key.character == 'y' || key.character == 'Y')) ||
                     (key.kind == Key::kEnter && enterMeansYes != 0);
    const bool no = key.kind == Key::kCharacter &&
                    (key.character == 'n' || key.character == 'N');
    if (yes || no) {
      Send(yes ? "Yes" : "No", yes ? 3 : 2);
      dropTypeAhead_ = true;
      return yes ? 1 : 0;
    }
  }
}

void TerminalHost::ReadLine(char* buffer, int limit, std::uint8_t) {
  static LineEditor editor;
  editor.Start(limit);
  SendRaw(inputColour_, std::strlen(inputColour_));
  for (;;) {
    const LineEditor::Result result = editor.Feed(NextKey());
    switch (result.echo) {
      case LineEditor::Echo::kNothing:
        break;
      case LineEditor::Echo::kCharacter: {
        const char character = static_cast<char>(result.character);
        Send(&character, 1);
        break;
      }
      case LineEditor::Echo::kErase:
        SendRaw("\b \b", 3);
        break;
      case LineEditor::Echo::kDone:
        std::memcpy(buffer, editor.text(),
                    static_cast<std::size_t>(editor.length()) + 1);
        lineFinished_ = true;
        return;
    }
  }
}

void TerminalHost::ShowScreenFile(std::uint8_t, const char* fileName) {
  CheckSignals();
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", folder_, fileName);
  // A board without a screen file, or with something else by that name,
  // shows just the wall.
  const int fd = OpenRegularFile(path);
  if (fd < 0) return;
  char chunk[4096];
  ReadChunks(
      fd, chunk,
      [this](const char* bytes, std::size_t length) {
        // The end-of-file mark keeps a SAUCE record off the screen.
        const void* end = std::memchr(bytes, 0x1A, length);
        if (end == nullptr) {
          Send(bytes, length);
          return true;
        }
        Send(bytes, static_cast<std::size_t>(static_cast<const char*>(end) -
                                             bytes));
        return false;
      },
      [this] { CheckSignals(); });
  close(fd);
}

void TerminalHost::ReadSetting(const char* name, const char* key,
                               char* buffer, int limit) {
  SettingsTable& settings = SharedSettingsTable();
  if (!settingsRead_) {
    // Read once per run; every key is answered from that reading. Anything
    // but a regular file reads as no file.
    settingsRead_ = true;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s.INI", folder_, name);
    const int fd = OpenRegularFile(path);
    if (fd >= 0) {
      ReadSettings(fd, settings, [this] { CheckSignals(); });
      close(fd);
    }
  }
  settings.Get(key, buffer, limit);
}

void TerminalHost::EndModule() {
  if (lineGone_) EndAsHangUp();
  // The board's next screen, or the sysop's prompt, must not come out in the
  // closing screen's black.
  SendRaw("\x1b[0m", 4);
  Flush();
  terminal_.Restore();
  std::exit(0);
}

void TerminalHost::Sleep(std::int32_t microseconds) {
  if (lineGone_) EndAsHangUp();
  lineFinished_ = false;
  Flush();
  // Pauses keep to a schedule, so the time spent sending between them does
  // not add up over an animation; a run that fell behind by more than a
  // pause starts the schedule afresh.
  const long long length = microseconds * 1000LL;
  const long long now = NowNanoseconds();
  if (nextWakeNanoseconds_ + length < now) nextWakeNanoseconds_ = now;
  nextWakeNanoseconds_ += length;
  for (;;) {
    const long long moment = NowNanoseconds();
    if (moment >= timeUpNanoseconds_) EndAsHangUp();  // the caller's time is up
    const long long left = nextWakeNanoseconds_ - moment;
    if (left <= 0) break;
    Wait(nullptr, 0, std::min(left, timeUpNanoseconds_ - moment));
  }
  CheckSignals();
}
