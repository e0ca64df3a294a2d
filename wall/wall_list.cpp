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
  char key[16];
  for (int n = 1; n <= kWallSize; ++n) {
    WhoSayKey(n, key);
    host.ReadSetting(kSettingsName, key, state.list.Entry(n).name, kNameLimit);
  }
  for (int n = 1; n <= kWallSize; ++n) {
    WhatSayKey(n, key);
    host.ReadSetting(kSettingsName, key, state.list.Entry(n).text, kTextLimit);
  }
  host.ReadSetting(kSettingsName, kPauseKey, state.pauseSetting,
                   kPauseSettingLimit);
  state.pauseCount = PauseTable(state.pauseSetting);
}
