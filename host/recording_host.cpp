/*
 * Plays the caller from a script and logs what the wall does, using the same string builders a
 * test uses to write its expected lines. Each call passes through Gone() first, which may itself
 * end the run; a call that finds the run ended logs nothing and answers no or an empty text.
 * Answers and typed lines are taken from the front of their queues, so they must be queued in the
 * order the run asks.
 */
#include "host/recording_host.h"

#include <cstring>

std::string PutCall(const std::string& format) { return "PutText " + format; }

std::string PutCall(const std::string& format, const std::string& value) {
  return PutCall(format) + " | " + value;
}

std::string MoveCall(int column, int row) {
  return "MoveCursor " + std::to_string(column) + " " + std::to_string(row);
}

std::string PauseCall(int microseconds) {
  return "Pause " + std::to_string(microseconds);
}

bool RecordingHost::Gone() {
  // Both queues must be empty, so a script with lines left but no answers goes on. Testing ended_
  // first keeps the hang-up from being logged twice.
  if (!ended_ && dropsAfterTheScript && answers.empty() && lines.empty()) {
    HangUp();
  }
  return ended_;
}

void RecordingHost::HangUp() {
  calls.push_back(kHungUpCall);
  ended_ = true;
}

void RecordingHost::PutText(const char* format, const char* value) {
  if (Gone()) return;
  calls.push_back(value ? PutCall(format, value) : PutCall(format));
}

void RecordingHost::MoveCursor(std::uint16_t column, std::uint16_t row) {
  if (Gone()) return;
  calls.push_back(MoveCall(column, row));
}

void RecordingHost::SetInputColour(std::uint8_t colour) {
  if (Gone()) return;
  calls.push_back("SetInputColour " + std::to_string(colour));
}

std::uint8_t RecordingHost::AskYesNo(std::uint8_t enterMeansYes) {
  if (Gone()) return 0;
  if (answers.empty()) {
    HangUp();
    return 0;
  }
  const std::uint8_t answer = answers.front();
  answers.pop_front();
  calls.push_back("AskYesNo " + std::to_string(enterMeansYes) + " -> " +
                  std::to_string(answer));
  return answer;
}

void RecordingHost::ReadLine(char* buffer, int limit, std::uint8_t mode) {
  // Set before the early returns, so a run that is over reads as an empty line.
  buffer[0] = '\0';
  if (Gone()) return;
  if (lines.empty()) {
    HangUp();
    return;
  }
  // With limit 3, a scripted "Robert" is read and logged as "Rob"; the rest is dropped, not kept
  // for the next read.
  const std::string line = lines.front().substr(0, limit);
  lines.pop_front();
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  calls.push_back("ReadLine " + std::to_string(limit) + " " +
                  std::to_string(mode) + " -> " + line);
}

void RecordingHost::ShowScreenFile(std::uint8_t code, const char* fileName) {
  if (Gone()) return;
  calls.push_back("ShowScreenFile " + std::to_string(code) + " " + fileName);
}

void RecordingHost::ReadSetting(const char* name, const char* key,
                                char* buffer, int limit) {
  buffer[0] = '\0';
  if (Gone()) return;
  // The look-up goes by key alone; name only reaches the log.
  const auto found = settings.find(key);
  const std::string value =
      found == settings.end() ? "" : found->second.substr(0, limit);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  calls.push_back(std::string("ReadSetting ") + name + " " + key + " " +
                  std::to_string(limit));
}

void RecordingHost::EndModule() {
  if (Gone()) return;
  calls.push_back("EndModule");
  ended_ = true;
}

void RecordingHost::Sleep(std::int32_t microseconds) {
  if (Gone()) return;
  calls.push_back(PauseCall(microseconds));
}
