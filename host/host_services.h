#pragma once

#include <cstdint>

/// What the wall needs from the board for one caller's run. Abstract so the
/// wall can be driven by the real terminal host and by a recording test host.
/// All calls are synchronous; texts are CP437 bytes. Once the run has ended
/// (the caller gone, a time limit run out, a signal asking the process to
/// end) every call returns at once, sending and reading nothing: an answer
/// is then no, a line empty.
class HostServices {
 public:
  /// Sends `format` to the caller at the cursor, its one "%s" replaced by
  /// `value` or its one "%c" by the first character of `value`. A text that is
  /// only "\f" clears the screen and homes the cursor.
  virtual void PutText(const char* format, const char* value = nullptr) = 0;

  /// Places the next output at `column`, `row`, both counted from 1.
  virtual void MoveCursor(std::uint16_t column, std::uint16_t row) = 0;

  /// Sets the PC text colour (6 is brown) that the next input is echoed in.
  virtual void SetInputColour(std::uint8_t colour) = 0;

  /// Waits for a yes or no to the question just printed; zero means no. With
  /// `enterMeansYes` set to 1, Enter answers yes.
  virtual std::uint8_t AskYesNo(std::uint8_t enterMeansYes) = 0;

  /// Reads one typed line into `buffer`, echoed from the cursor: at most
  /// `limit` characters, terminated, empty when nothing was typed.
  virtual void ReadLine(char* buffer, int limit, std::uint8_t mode) = 0;

  /// Draws the board's screen file `fileName` on the caller's terminal.
  virtual void ShowScreenFile(std::uint8_t code, const char* fileName) = 0;

  /// Copies the value of `key` in the settings `name` ("QUIPWALL" is the file
  /// "QUIPWALL.INI") into `buffer`: at most `limit` characters, terminated,
  /// empty when the file or the key is missing.
  virtual void ReadSetting(const char* name, const char* key, char* buffer,
                           int limit) = 0;

  /// Ends the run, which then returns to the board with status 0.
  virtual void EndModule() = 0;

  /// True once the run has ended: asked after each answer and each line
  /// read, since neither counts then.
  virtual bool Ended() const = 0;

 protected:
  // Never deleted through the interface: a host at namespace scope then
  // needs no destructor registered at start-up.
  ~HostServices() = default;
};

/// The one measure of time the wall uses. Abstract so that a test host can
/// record the pauses of the closing animation instead of sleeping through them.
class Timer {
 public:
  /// Waits `microseconds` after everything sent so far has left; never spins.
  virtual void Sleep(std::int32_t microseconds) = 0;

 protected:
  ~Timer() = default;
};
