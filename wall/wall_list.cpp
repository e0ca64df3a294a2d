#include "wall/wall_list.h"

#include <cstring>

#include "text/decimal.h"

namespace {

// `prefix` and `n`: a key of the settings file.
void NumberedKey(const char* prefix, int n, char (&key)[16]) {
  const std::size_t length = std::strlen(prefix);
  std::memcpy(key, prefix, length);
  key[length + PutDecimal(static_cast<std::uint32_t>(n), key + length)] = '\0';
}

}  // namespace

PauseCount PauseTable(const char* pauseSetting) {
  const std::size_t length = std::strlen(pauseSetting);
  if (length == 0) return 17500;
  return static_cast<PauseCount>(5250 * length);
}

void Pause(Timer& timer, PauseCount count) { timer.Sleep(count); }

void WhoSayKey(int n, char (&key)[16]) { NumberedKey("WhoSay", n, key); }

void WhatSayKey(int n, char (&key)[16]) { NumberedKey("WhatSay", n, key); }

void LoadWall(HostServices& host, WallState& state) {
  ReadWall(
      [&host](const char* key, char* buffer, int limit) {
        host.ReadSetting(kSettingsName, key, buffer, limit);
      },
      state);
}
