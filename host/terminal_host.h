#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_services.h"
#include "host/run_settings.h"
#include "line/caller_line.h"
#include "line/line_editor.h"
#include "text/locale_charset.h"

/// What the command line and the board's drop file decide about a caller's
/// line; each part is optional.
struct LineSetup {
  Charset charset = Charset::kLocale;
  int socket = -1;  ///< the caller's socket, in place of in and out; -1: none
  long long secondsLeft = CallerLine::kNoTimeLimit;  ///< from Open on
};

/// The host behind a real caller: CP437 and ANSI over the caller's line
/// (CallerLine, which says how a hang-up, the limits and the signals end a
/// run), as a board runs a door or a sysop runs the wall in a Linux
/// terminal. Settings and screen files are read from `folder`.
class TerminalHost : public HostServices, public Timer {
 public:
  /// `settings` reads the settings file; `idleSeconds` without a key count
  /// as a hang-up. Constant-initialised, so that a host at namespace scope
  /// costs nothing at start-up.
  constexpr TerminalHost(int in, int out, const char* folder,
                         SettingsReader& settings,
                         int idleSeconds = CallerLine::kIdleSeconds)
      : line_(in, out, idleSeconds), settings_(settings), folder_(folder) {}

  /// Prepares the caller's line for the run as `setup` says, in the
  /// character set chosen or else the locale's (CallerLine::Open). Call
  /// once, before anything else.
  void Open(const LineSetup& setup);

  void PutText(const char* format, const char* value = nullptr) override;
  void MoveCursor(std::uint16_t column, std::uint16_t row) override;
  void SetInputColour(std::uint8_t colour) override;
  std::uint8_t AskYesNo(std::uint8_t enterMeansYes) override;
  void ReadLine(char* buffer, int limit, std::uint8_t mode) override;
  void ShowScreenFile(std::uint8_t code, const char* fileName) override;
  void ReadSetting(const char* name, const char* key, char* buffer,
                   int limit) override;
  void EndModule() override;
  bool Ended() const override { return line_.Ended(); }
  void Sleep(std::int32_t microseconds) override;

  /// The signal that ended the run, for the process to end by once the run
  /// is over; 0: none (CallerLine::EndingSignal).
  int EndingSignal() const { return line_.EndingSignal(); }

  /// True when the run looked for both its settings file and its screen
  /// file and found neither there at all: a folder the door was not meant
  /// to run in, where a save starts a new wall.
  bool FoundNoFiles() const { return settings_.Missing() && screenMissing_; }

 private:
  // Between the reads of a file: acts on the signals, and tells whether the
  // run goes on, for the rest of the file to be read.
  bool GoesOn();

  CallerLine line_;
  LineEditor editor_;
  RunSettings settings_;
  const char* folder_;
  bool screenMissing_ = false;
  char inputColour_[16] = "\x1b[0;33m";
};
