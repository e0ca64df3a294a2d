#pragma once

#include <cstddef>
#include <cstring>

/// Text built up in a buffer its user gives. What does not fit is left out,
/// and that is remembered: a text cut short is never passed off as whole.
class TextOut {
 public:
  TextOut(char* buffer, std::size_t capacity)
      : buffer_(buffer), capacity_(capacity) {}

  void Append(const char* bytes, std::size_t length) {
    if (length > capacity_ - length_) {
      overflowed_ = true;
      return;
    }
    std::memcpy(buffer_ + length_, bytes, length);
    length_ += length;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(char c) { Append(&c, 1); }

  /// `count` blanks.
  void Pad(std::size_t count) {
    for (; count > 0; --count) Append(' ');
  }

  /// Takes back the blanks at the end.
  void TrimBlanks() {
    while (length_ > 0 && buffer_[length_ - 1] == ' ') --length_;
  }

  const char* data() const { return buffer_; }
  std::size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};
