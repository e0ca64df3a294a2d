#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/host_services.h"

/// A host for tests: answers from a script and keeps every call it was given,
/// in order, as one line of text each, so that a test reads like the run it
/// expects. Lines look like "MoveCursor 33 10", "PutText \e[0;36m%s | Bob"
/// ("PutText \e[0;36m%s | " for an empty value, no " | " for none),
/// "ReadLine 11 128 -> Bob", "Pause 17500". A question or a line the script
/// has no answer for is the caller hanging up: it is kept as "HungUp", and
/// the run has ended (EndModule ends it too); every later call returns at
/// once and is not kept.
class RecordingHost : public HostServices, public Timer {
 public:
  // The script.
  std::map<std::string, std::string> settings;  ///< key to value, "QUIPWALL"
  std::deque<std::uint8_t> answers;             ///< for AskYesNo
  std::deque<std::string> lines;                ///< for ReadLine, as typed
  /// The caller hangs up once the script's last key was read, before the
  /// next call of any kind, as a line that drops right after the Enter.
  bool dropsAfterTheScript = false;

  // What the host was told.
  std::vector<std::string> calls;

  void PutText(const char* format, const char* value = nullptr) override;
  void MoveCursor(std::uint16_t column, std::uint16_t row) override;
  void SetInputColour(std::uint8_t colour) override;
  std::uint8_t AskYesNo(std::uint8_t enterMeansYes) override;
  void ReadLine(char* buffer, int limit, std::uint8_t mode) override;
  void ShowScreenFile(std::uint8_t code, const char* fileName) override;
  void ReadSetting(const char* name, const char* key, char* buffer,
                   int limit) override;
  void EndModule() override;
  bool Ended() const override { return ended_; }
  void Sleep(std::int32_t microseconds) override;

 private:
  // True when the call is not to be kept: the run has ended, or ends now
  // as the caller drops after the script.
  bool Gone();
  // The caller hangs up: kept, and the run has ended.
  void HangUp();

  bool ended_ = false;
};

/// The line kept for a hang-up.
inline constexpr const char* kHungUpCall = "HungUp";

// The recorded lines of each call, for writing what a test expects.
std::string PutCall(const std::string& format);  ///< no value given
std::string PutCall(const std::string& format, const std::string& value);
std::string MoveCall(int column, int row);
std::string PauseCall(int microseconds);
