#pragma once

#include <cstddef>

/// The values of a settings file, taken in one pass over its bytes with fixed
/// memory, so a damaged or huge file can neither crash the reader nor make it
/// allocate. A value line is a key, " = " and the value to the end of the line
/// (LF or CR LF); lines starting with ";" are comments; the first line with a
/// key counts; anything else is ignored.
class SettingsTable {
 public:
  /// Further keys are ignored: far more than a hand-kept file of notes
  /// and the wall's own 25 keys would ever hold.
  static constexpr int kMaxKeys = 1024;
  static constexpr int kMaxKeyLength = 31; ///< longer keys are ignored
  static constexpr int kMaxValueLength = 80; ///< longer values are cut

  /// Forgets every value, ready for a new file.
  void Clear();

  /// Takes the next `length` bytes of the file.
  void Feed(const char* bytes, std::size_t length);

  /// Takes a last line that has no line end; call once after the last Feed.
  void Finish();

  /// Copies the value of `key` into `buffer`: at most `limit` characters,
  /// cut at a NUL byte, always terminated; empty when the key is missing.
  void Get(const char* key, char* buffer, int limit) const;

 private:
  struct Entry {
    char key[kMaxKeyLength + 1];
    char value[kMaxValueLength + 1];
  };
  void EndLine();

  Entry entries_[kMaxKeys] = {};
  int count_ = 0;
  // The start of the current line: enough for the longest key, " = ", the
  // longest value and a CR; the rest of a longer line is dropped.
  char line_[kMaxKeyLength + 3 + kMaxValueLength + 1] = {};
  std::size_t lineLength_ = 0;
  bool lineCut_ = false;
};
