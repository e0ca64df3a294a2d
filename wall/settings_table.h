#pragma once

#include <cstddef>

#include "host/run_settings.h"
#include "wall/wall_list.h"

// The settings file's layout, in one place: its keys, how a value is read
// from it and the lines a save writes.

/// The settings file, in the board's folder, and its name as the host's
/// ReadSetting takes it.
inline constexpr const char* kSettingsFileName = "QUIPWALL.INI";
inline constexpr const char* kSettingsName = "QUIPWALL";

/// One group of the file's keys: `word` and a number from 1 to `count`, or
/// `word` alone when `count` is 0; each value read up to `limit`
/// characters; `heading` the comment lines a save writes above the group.
struct SettingsKeys {
  const char* word;     ///< the key, or its part before the number
  int count;            ///< how many numbered keys; 0: `word` alone
  int limit;            ///< the characters a value is read to
  const char* heading;  ///< the comment lines above the group
};

/// The keys in the order the file holds them: WhoSay1 to WhoSay12, WhatSay1
/// to WhatSay12, Scrolldelay.
inline constexpr SettingsKeys kSettingsKeys[] = {
    {"WhoSay", kWallSize, kNameLimit, ";\n; WHo SaY THe STuFF\n"},
    {"WhatSay", kWallSize, kTextLimit, ";\n; WHaT Do USeRZ SaY\n"},
    {"Scrolldelay", 0, kPauseSettingLimit,
     ";\n; SCRoLL DeLaY - MoRe CHaRaCTeRS HiGHeR DeLaY - 0 = DeFauLT\n"
     "; DeFauLT WoRKS BeST on a 80386-DX 40\n;\n"},
};

/// How many keys the file has, one place each in the wall's state.
inline constexpr int kSettingsKeyCount = 2 * kWallSize + 1;

/// The value of key number `slot` (0 to kSettingsKeyCount - 1, in the
/// file's order) in `state`.
char* SettingsValue(WallState& state, int slot);
const char* SettingsValue(const WallState& state, int slot);

/// The key of number `slot`, terminated, into `key`; its limit returned.
int SettingsKey(int slot, char (&key)[16]);

/// The values of the wall's keys in a settings file, taken in one pass over
/// its bytes with fixed memory, so a damaged or huge file can neither crash
/// the reader nor make it allocate, and no number of other keys before them
/// can crowd them out. A value line is a key, " = " and the value to the end
/// of the line (LF or CR LF); lines starting with ";" are comments; the first
/// line with a key counts; anything else, and every other key, is ignored.
class SettingsTable final : public SettingsReader {
 public:
  static constexpr int kMaxValueLength = 80;  ///< longer values are cut

  /// Empty, built at compile time.
  constexpr SettingsTable() = default;

  /// Forgets every value, ready for a new file.
  void Clear() override;

  /// Takes the next `length` bytes of the file.
  void Feed(const char* bytes, std::size_t length) override;

  /// Takes a last line that has no line end; call once after the last Feed.
  void Finish() override;

  /// Copies the value of `key` into `buffer`: at most `limit` characters,
  /// cut at a NUL byte, always terminated; empty when the key is missing or
  /// not one of the kept keys.
  void Get(const char* key, char* buffer, int limit) const override;

 private:
  static constexpr std::size_t kLongestKey = 11;  // "Scrolldelay"
  void EndLine();

  char values_[kSettingsKeyCount][kMaxValueLength + 1] = {};
  bool found_[kSettingsKeyCount] = {};
  // The start of the current line: enough for the longest key, " = ", the
  // longest value and a CR; the rest of a longer line is dropped.
  char line_[kLongestKey + 3 + kMaxValueLength + 1] = {};
  std::size_t lineLength_ = 0;
  bool lineCut_ = false;
};

/// Fills `state` through `read(key, buffer, limit)`, key by key in the
/// file's order, each with its limit; then derives the pause.
template <typename ReadValue>
void ReadWall(ReadValue read, WallState& state) {
  char key[16];
  for (int slot = 0; slot < kSettingsKeyCount; ++slot) {
    const int limit = SettingsKey(slot, key);
    read(static_cast<const char*>(key), SettingsValue(state, slot), limit);
  }
  state.pauseCount = PauseTable(state.pauseSetting);
}

/// Fills `state` from what `table` read.
void TakeWall(const SettingsReader& table, WallState& state);

/// Reads the wall through `host`. Reports nothing: whatever the host leaves
/// in the buffers is the state.
void LoadWall(HostServices& host, WallState& state);

/// Room for the longest settings file the save can write.
constexpr std::size_t kSettingsFileCapacity = 4096;

/// Writes the 33 lines of the settings file for `state` into `out`: each
/// group's heading, then its keys and their values, verbatim. Returns the
/// length.
std::size_t FormatSettingsFile(const WallState& state,
                               char (&out)[kSettingsFileCapacity]);
