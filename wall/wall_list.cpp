/*
 * Turns the pause setting's length into microseconds, "99" into 10500, and sleeps through a Timer.
 */
#include "wall/wall_list.h"

#include <cstring>

PauseCount PauseTable(const char* pauseSetting) {
  const std::size_t length = std::strlen(pauseSetting);
  // The product below would be 0, no pause at all.
  if (length == 0) return 17500;
  return static_cast<PauseCount>(5250 * length);
}

void Pause(Timer& timer, PauseCount count) { timer.Sleep(count); }
