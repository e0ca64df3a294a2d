#include "wall/wall_list.h"

#include <cstring>

#include "wall/settings_table.h"

PauseCount PauseTable(const char* pauseSetting) {
  const std::size_t length = std::strlen(pauseSetting);
  if (length == 0) return 17500;
  return static_cast<PauseCount>(5250 * length);
}

void Pause(Timer& timer, PauseCount count) { timer.Sleep(count); }

void LoadWall(HostServices& host, WallState& state) {
  ReadWall(
      [&host](const char* key, char* buffer, int limit) {
        host.ReadSetting(kSettingsName, key, buffer, limit);
      },
      state);
}
