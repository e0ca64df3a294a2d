/*
 * Plays the board for a test: output calls become lines of text in `calls`, while questions, typed
 * lines and settings are answered from the script the test filled in beforehand. The free
 * functions build the same text for the recorder and for a test's expectations, so the two cannot
 * drift apart. Answers and typed lines are used up from the front; settings stay and can be read
 * again.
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

void RecordingHost::PutText(const char* format, const char* value) {
  // Only a null value drops the " | "; an empty one keeps it, so a test can tell them apart.
  calls.push_back(value ? PutCall(format, value) : PutCall(format));
}

void RecordingHost::MoveCursor(std::uint16_t column, std::uint16_t row) {
  calls.push_back(MoveCall(column, row));
}

void RecordingHost::SetInputColour(std::uint8_t colour) {
  calls.push_back("SetInputColour " + std::to_string(colour));
}

std::uint8_t RecordingHost::AskYesNo(std::uint8_t enterMeansYes) {
  // Thrown before anything is recorded, so the unanswered question leaves no line in `calls`.
  if (answers.empty()) throw HungUp{};
  const std::uint8_t answer = answers.front();
  answers.pop_front();
  calls.push_back("AskYesNo " + std::to_string(enterMeansYes) + " -> " +
                  std::to_string(answer));
  return answer;
}

void RecordingHost::ReadLine(char* buffer, int limit, std::uint8_t mode) {
  if (lines.empty()) throw HungUp{};
  const std::string line = lines.front().substr(0, limit);
  lines.pop_front();
  // The extra byte is the terminator, so `buffer` needs room for limit + 1 bytes.
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  calls.push_back("ReadLine " + std::to_string(limit) + " " +
                  std::to_string(mode) + " -> " + line);
}

void RecordingHost::ShowScreenFile(std::uint8_t code, const char* fileName) {
  calls.push_back("ShowScreenFile " + std::to_string(code) + " " + fileName);
}

void RecordingHost::ReadSetting(const char* name, const char* key,
                                char* buffer, int limit) {
  // Looked up by key alone; `name` only shows in the recorded line.
  const auto found = settings.find(key);
  const std::string value =
      found == settings.end() ? "" : found->second.substr(0, limit);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  calls.push_back(std::string("ReadSetting ") + name + " " + key + " " +
                  std::to_string(limit));
}

void RecordingHost::EndModule() {
  calls.push_back("EndModule");
  // Leaves by exception because a [[noreturn]] function must not return.
  throw Ended{};
}

void RecordingHost::Sleep(std::int32_t microseconds) {
  calls.push_back(PauseCall(microseconds));
}
