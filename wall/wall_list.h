#pragma once

#include <cstdint>

#include "host/host_services.h"

/// One line of the wall: who wrote it and what they wrote.
struct WallEntry {
  char name[80];  ///< at most 12 characters when read, 11 when typed
  char text[80];  ///< at most 35 characters
};

/// True for a row with neither a handle nor a text.
inline bool IsEmptyRow(const WallEntry& entry) {
  return entry.name[0] == '\0' && entry.text[0] == '\0';
}

/// What a line left without a handle, or without a text, reads: the wall's
/// own words for one.
inline constexpr char kHandleLeftEmpty[] = "a LaMeR";
inline constexpr char kTextLeftEmpty[] = "i DeFeNaTeLy aM a LaMeR";

/// How many entries the wall keeps and draws.
constexpr int kWallSize = 12;

/// Limits of what is read from the settings file, in characters.
constexpr int kNameLimit = 12;
constexpr int kTypedNameLimit = 11;
constexpr int kTextLimit = 35;
constexpr int kPauseSettingLimit = 10;

/// The twelve entries, numbered 1 (oldest, drawn at the top) to 12 (newest).
struct WallList {
  WallEntry entries[kWallSize];

  /// Entry `n`, counted from 1 as the wall counts them.
  WallEntry& Entry(int n) { return entries[n - 1]; }
  const WallEntry& Entry(int n) const { return entries[n - 1]; }
};

/// The length of one pause, in microseconds: one count of the old counting
/// loop took about that long on the machine the settings file names.
using PauseCount = std::int32_t;

/// The pause for a pause setting: 5250 per character, 17500 when empty. Only
/// the length of the setting counts, never what it says.
PauseCount PauseTable(const char* pauseSetting);

/// Waits one pause of `count`.
void Pause(Timer& timer, PauseCount count);

/// A run's whole state, as read from the settings file.
struct WallState {
  WallList list;
  char pauseSetting[80];  ///< "Scrolldelay", kept as text, written back as read
  PauseCount pauseCount;
};
