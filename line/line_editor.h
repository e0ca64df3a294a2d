#pragma once

#include "line/key_decoder.h"

/// The line a caller types into a field: printable characters up to a limit
/// (more are ignored), Backspace takes back the last one, Enter ends the line.
/// Pure: it says what to echo and the host sends it.
class LineEditor {
 public:
  static constexpr int kCapacity = 79;  ///< the longest limit it can hold

  /// What the screen needs after a key.
  enum class Echo : std::uint8_t {
    kNothing,    ///< the key changed nothing
    kCharacter,  ///< show `character` at the cursor
    kErase,      ///< take back the last character shown
    kDone,       ///< the line is complete
  };
  struct Result {
    Echo echo = Echo::kNothing;
    unsigned char character = 0;
  };

  /// Begins an empty line of at most `limit` characters (cut to kCapacity).
  void Start(int limit);

  /// Takes one key.
  Result Feed(Key key);

  /// The line so far, terminated.
  const char* text() const { return text_; }
  int length() const { return length_; }

 private:
  char text_[kCapacity + 1] = {};
  int length_ = 0;
  int limit_ = 0;
};
