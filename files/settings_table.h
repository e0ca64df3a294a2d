#pragma once

#include <cstddef>

/// The values of the wall's keys in a settings file, taken in one pass over
/// its bytes with fixed memory, so a damaged or huge file can neither crash
/// the reader nor make it allocate, and no number of other keys before them
/// can crowd them out. A value line is a key, " = " and the value to the end
/// of the line (LF or CR LF); lines starting with ";" are comments; the first
/// line with a key counts; anything else, and every other key, is ignored.
class SettingsTable {
 public:
  /// The keys kept: WhoSay1 to WhoSay12, WhatSay1 to WhatSay12, Scrolldelay.
  static constexpr int kKeys = 25;
  static constexpr int kMaxValueLength = 80; ///< longer values are cut

  /// Forgets every value, ready for a new file.
  void Clear();

  /// Takes the next `length` bytes of the file.
  void Feed(const char* bytes, std::size_t length);

  /// Takes a last line that has no line end; call once after the last Feed.
  void Finish();

  /// Copies the value of `key` into `buffer`: at most `limit` characters,
  /// cut at a NUL byte, always terminated; empty when the key is missing or
  /// not one of the kept keys.
  void Get(const char* key, char* buffer, int limit) const;

 private:
  static constexpr std::size_t kLongestKey = 11;  // "Scrolldelay"
  void EndLine();

  char values_[kKeys][kMaxValueLength + 1] = {};
  bool found_[kKeys] = {};
  // The start of the current line: enough for the longest key, " = ", the
  // longest value and a CR; the rest of a longer line is dropped.
  char line_[kLongestKey + 3 + kMaxValueLength + 1] = {};
  std::size_t lineLength_ = 0;
  bool lineCut_ = false;
};

/// The one table of a run: the run's load reads the settings file into it and
/// copies the values out into the wall's state before any save reads the
/// file into it again.
SettingsTable& SharedSettingsTable();
