#include "wall/wall_list.h"

#include <cstdio>
#include <cstring>

PauseCount PauseTable(const char* pauseSetting) {
  const std::size_t length = std::strlen(pauseSetting);
  if (length == 0) return 17500;
  return static_cast<PauseCount>(5250 * length);
}

void Pause(Timer& timer, PauseCount count) { timer.Sleep(count); }

void WhoSayKey(int n, char (&key)[16]) {
  std::snprintf(key, sizeof key, "WhoSay%d", n);
}

void WhatSayKey(int n, char (&key)[16]) {
  std::snprintf(key, sizeof key, "WhatSay%d", n);
}

void LoadWall(HostServices& host, WallState& state) {
  ReadWall(
      [&host](const char* key, char* buffer, int limit) {
        host.ReadSetting(kSettingsName, key, buffer, limit);
      },
      state);
}
