#include "files/settings_table.h"

#include <cstring>

namespace {

// The places of the kept keys: the twelve WhoSay, the twelve WhatSay, then
// Scrolldelay.
constexpr int kWhoSayFirst = 0;
constexpr int kWhatSayFirst = 12;
constexpr int kPauseSlot = 24;

// The number from 1 to 12 that `digits` (`length` bytes) spell as the keys
// write it, with no zero in front; 0 for anything else.
int KeyNumber(const char* digits, std::size_t length) {
  if (length == 1 && digits[0] >= '1' && digits[0] <= '9') {
    return digits[0] - '0';
  }
  if (length == 2 && digits[0] == '1' && digits[1] >= '0' && digits[1] <= '2') {
    return 10 + (digits[1] - '0');
  }
  return 0;
}

// The place of the numbered key `key` (`length` bytes) made of `word` and a
// number, counted from `first`; -1 for any other key.
template <std::size_t N>
int NumberedSlot(const char* key, std::size_t length, const char (&word)[N],
                 int first) {
  constexpr std::size_t kWordLength = N - 1;
  if (length <= kWordLength || std::memcmp(key, word, kWordLength) != 0) {
    return -1;
  }
  const int n = KeyNumber(key + kWordLength, length - kWordLength);
  return n == 0 ? -1 : first + n - 1;
}

// The place of the key `key` (`length` bytes, not terminated); -1 for a key
// that is not kept. Read as the keys are made, a word and a number, rather
// than compared with each key in turn: it runs for every line of the file
// and for every key the wall asks for.
int Slot(const char* key, std::size_t length) {
  int slot = NumberedSlot(key, length, "WhoSay", kWhoSayFirst);
  if (slot < 0) slot = NumberedSlot(key, length, "WhatSay", kWhatSayFirst);
  if (slot < 0 && length == 11 && std::memcmp(key, "Scrolldelay", 11) == 0) {
    slot = kPauseSlot;
  }
  return slot;
}

// Zeroed memory, untouched until the first read.
constinit SettingsTable shared;

}  // namespace

SettingsTable& SharedSettingsTable() { return shared; }

void SettingsTable::Clear() {
  for (bool& found : found_) found = false;
  lineLength_ = 0;
  lineCut_ = false;
}

void SettingsTable::Feed(const char* bytes, std::size_t length) {
  while (length > 0) {
    const void* end = std::memchr(bytes, '\n', length);
    const std::size_t piece =
        end == nullptr
            ? length
            : static_cast<std::size_t>(static_cast<const char*>(end) - bytes);
    const std::size_t room = sizeof line_ - lineLength_;
    const std::size_t kept = piece < room ? piece : room;
    std::memcpy(line_ + lineLength_, bytes, kept);
    lineLength_ += kept;
    if (kept < piece) lineCut_ = true;
    if (end == nullptr) return;
    EndLine();
    bytes += piece + 1;
    length -= piece + 1;
  }
}

void SettingsTable::Finish() {
  if (lineLength_ > 0 || lineCut_) EndLine();
}

void SettingsTable::EndLine() {
  std::size_t length = lineLength_;
  // A cut line has lost its end, and with it any CR; its value is cut anyway.
  if (!lineCut_ && length > 0 && line_[length - 1] == '\r') --length;
  lineLength_ = 0;
  lineCut_ = false;

  if (length == 0 || line_[0] == ';') return;
  // A " = " further in has a key before it that is not kept.
  std::size_t keyLength = 0;
  while (keyLength <= kLongestKey && keyLength + 3 <= length &&
         !(line_[keyLength] == ' ' && line_[keyLength + 1] == '=' &&
           line_[keyLength + 2] == ' ')) {
    ++keyLength;
  }
  if (keyLength > kLongestKey || keyLength + 3 > length) return;
  const int slot = Slot(line_, keyLength);
  if (slot < 0 || found_[slot]) return;  // the first line with a key counts

  found_[slot] = true;
  std::size_t valueLength = length - keyLength - 3;
  if (valueLength > static_cast<std::size_t>(kMaxValueLength)) {
    valueLength = kMaxValueLength;
  }
  std::memcpy(values_[slot], line_ + keyLength + 3, valueLength);
  values_[slot][valueLength] = '\0';
}

void SettingsTable::Get(const char* key, char* buffer, int limit) const {
  if (limit < 0) limit = 0;
  buffer[0] = '\0';
  const int slot = Slot(key, std::strlen(key));
  if (slot < 0 || !found_[slot]) return;
  const char* value = values_[slot];
  int n = 0;
  while (n < limit && value[n] != '\0') {
    buffer[n] = value[n];
    ++n;
  }
  buffer[n] = '\0';
}
