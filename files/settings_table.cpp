#include "files/settings_table.h"

#include <cstring>

namespace {

constexpr const char* kKeyNames[SettingsTable::kKeys] = {
    "WhoSay1",  "WhoSay2",  "WhoSay3",   "WhoSay4",   "WhoSay5",
    "WhoSay6",  "WhoSay7",  "WhoSay8",   "WhoSay9",   "WhoSay10",
    "WhoSay11", "WhoSay12", "WhatSay1",  "WhatSay2",  "WhatSay3",
    "WhatSay4", "WhatSay5", "WhatSay6",  "WhatSay7",  "WhatSay8",
    "WhatSay9", "WhatSay10", "WhatSay11", "WhatSay12", "Scrolldelay",
};

// The place of the key `key` (`length` bytes, not terminated); -1 for a key
// that is not kept.
int Slot(const char* key, std::size_t length) {
  for (int slot = 0; slot < SettingsTable::kKeys; ++slot) {
    if (std::strlen(kKeyNames[slot]) == length &&
        std::memcmp(kKeyNames[slot], key, length) == 0) {
      return slot;
    }
  }
  return -1;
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

  if (length == 0 || line_[0] == ';') return;
  std::size_t keyLength = 0;
  while (keyLength + 3 <= length &&
         std::memcmp(line_ + keyLength, " = ", 3) != 0) {
    ++keyLength;
  }
  if (keyLength + 3 > length) return;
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
