#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "host/host_services.h"
#include "line/key_decoder.h"
#include "line/locale_charset.h"

/// The terminal a caller is on, put in raw mode for the run and restored on
/// every way out: by its destructor, by an explicit Restore, and by the crash
/// and signal paths, which use nothing but tcsetattr.
class RawTerminal {
 public:
  RawTerminal() = default;
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() { Restore(); }

  /// Puts `fd` in raw mode (no echo, no line buffering, no signals from keys,
  /// no output processing) when it is a terminal; false when it is not.
  bool Enter(int fd);

  /// Puts the terminal back as it was; harmless when it was never changed.
  void Restore();
};

/// What the command line and the board's drop file decide about a caller's
/// line; each part is optional.
struct CallerLine {
  static constexpr long long kNoTimeLimit = -1;

  Charset charset = Charset::kLocale;
  int socket = -1;  ///< the caller's socket, in place of in and out; -1: none
  long long secondsLeft = kNoTimeLimit;  ///< the caller's time, from Open on
};

/// The host behind a real caller: CP437 and ANSI over a pair of file
/// descriptors, as a board runs a stdio door or a sysop runs the wall in a
/// Linux terminal. Settings and screen files are read from `folder`. A
/// hang-up (end of input, a read or write error, SIGHUP, 200 seconds without
/// a key, the caller's time left running out) ends the run at once, writing
/// nothing more; once a typed line is finished, though, a hang-up only stops
/// the output until the next wait for the caller, so that the wall can still
/// save the line. On a socket the host speaks telnet: it offers to echo and
/// to go ahead without a signal (and, for CP437, binary both ways) and
/// doubles every 255 it sends.
class TerminalHost : public HostServices, public Timer {
 public:
  /// How long a caller may sit without pressing a key.
  static constexpr int kIdleSeconds = 200;

  /// `idleSeconds` without a key count as a hang-up.
  /// Constant-initialised, so that a host at namespace scope costs nothing
  /// at start-up: its buffers stay untouched until used.
  constexpr TerminalHost(int in, int out, const char* folder,
                         int idleSeconds = kIdleSeconds)
      : in_(in), out_(out), folder_(folder), idleSeconds_(idleSeconds) {}

  /// Takes what the command line and the drop file chose. Call before Open.
  void Use(const CallerLine& line);

  /// Prepares the line for the run: the character set as chosen or from the
  /// locale, raw mode when the input is a terminal, telnet on a socket, and
  /// the signal handlers. Call once, before anything else but Use.
  void Open();

  void PutText(const char* format, const char* value = nullptr) override;
  void MoveCursor(std::uint16_t column, std::uint16_t row) override;
  void SetInputColour(std::uint8_t colour) override;
  std::uint8_t AskYesNo(std::uint8_t enterMeansYes) override;
  void ReadLine(char* buffer, int limit, std::uint8_t mode) override;
  void ShowScreenFile(std::uint8_t code, const char* fileName) override;
  void ReadSetting(const char* name, const char* key, char* buffer,
                   int limit) override;
  [[noreturn]] void EndModule() override;
  void Sleep(std::int32_t microseconds) override;

 private:
  void Send(const char* bytes, std::size_t length);     // translated
  void SendRaw(const char* bytes, std::size_t length);  // telnet's 255 doubled
  void Append(const char* bytes, std::size_t length);   // as it stands
  // Starts the caller's clock and, on a socket, telnet.
  void StartLine();
  void Flush();
  Key NextKey();
  // Reads and decodes what has already arrived, dropping the keys.
  void DropTypeAhead();
  // Waits up to `nanoseconds` for `fds` (none: just sleeps), woken by any
  // signal that ends a run; returns what ppoll returns.
  int Wait(pollfd* fds, int count, long long nanoseconds);
  void CheckSignals();
  // The caller's line is gone: ends the run, or after a finished line only
  // stops the output, leaving the end to the next wait.
  void HangUp();
  [[noreturn]] void EndAsHangUp();

  int in_;
  int out_;
  const char* folder_;
  int idleSeconds_;
  Charset charset_ = Charset::kLocale;
  long long secondsLeft_ = CallerLine::kNoTimeLimit;
  long long timeUpNanoseconds_ = 0;  // on the clock of the pause schedule
  bool utf8_ = false;
  bool telnet_ = false;
  RawTerminal terminal_;
  KeyDecoder decoder_{false};
  char inputColour_[16] = "\x1b[0;33m";

  // Output waits in the buffer until the run waits for a key or a pause, so
  // that a screen goes out in one write. After a typed line, though, what
  // follows may be a save that takes its time: each text then goes at once,
  // and a line that drops meanwhile must not cost the caller that line.
  bool lineFinished_ = false;
  bool lineGone_ = false;
  // Keys that came in the same burst as the answer to the question (the
  // Enter after it, the "es" of "yes") were not meant for the next field.
  bool dropTypeAhead_ = false;
  char output_[8192] = {};
  std::size_t outputLength_ = 0;
  unsigned char input_[512] = {};
  std::size_t inputStart_ = 0;
  std::size_t inputEnd_ = 0;

  bool settingsRead_ = false;

  long long nextWakeNanoseconds_ = 0;  // the pause schedule
};
