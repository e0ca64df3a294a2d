#include "files/settings_table.h"

#include <cstring>

void SettingsTable::Clear() {
  count_ = 0;
  lineLength_ = 0;
  lineCut_ = false;
}

void SettingsTable::Feed(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      EndLine();
    } else if (lineLength_ < sizeof line_) {
      line_[lineLength_++] = c;
    } else {
      lineCut_ = true;
    }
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

  if (length == 0 || line_[0] == ';' || count_ == kMaxKeys) return;
  std::size_t keyLength = 0;
  while (keyLength + 3 <= length &&
         std::memcmp(line_ + keyLength, " = ", 3) != 0) {
    ++keyLength;
  }
  if (keyLength + 3 > length || keyLength == 0 ||
      keyLength > static_cast<std::size_t>(kMaxKeyLength)) {
    return;
  }
  for (int i = 0; i < count_; ++i) {
    if (std::strlen(entries_[i].key) == keyLength &&
        std::memcmp(entries_[i].key, line_, keyLength) == 0) {
      return;  // the first line with a key counts
    }
  }
  // A NUL inside the key would make it unmatchable; keep it out of the table.
  if (std::memchr(line_, '\0', keyLength) != nullptr) return;

  Entry& entry = entries_[count_++];
  std::memcpy(entry.key, line_, keyLength);
  entry.key[keyLength] = '\0';
  std::size_t valueLength = length - keyLength - 3;
  if (valueLength > static_cast<std::size_t>(kMaxValueLength)) {
    valueLength = kMaxValueLength;
  }
  std::memcpy(entry.value, line_ + keyLength + 3, valueLength);
  entry.value[valueLength] = '\0';
}

void SettingsTable::Get(const char* key, char* buffer, int limit) const {
  if (limit < 0) limit = 0;
  buffer[0] = '\0';
  for (int i = 0; i < count_; ++i) {
    if (std::strcmp(entries_[i].key, key) != 0) continue;
    const char* value = entries_[i].value;
    int n = 0;
    while (n < limit && value[n] != '\0') {
      buffer[n] = value[n];
      ++n;
    }
    buffer[n] = '\0';
    return;
  }
}
