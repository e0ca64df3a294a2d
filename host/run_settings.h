#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "files/board_files.h"

/// What knows the settings file's layout: fed its bytes, then asked for the
/// values of its keys. Abstract so that the host reading the file need not
/// know what the wall keeps in it.
class SettingsReader {
 public:
  /// Forgets every value, ready for a new file.
  virtual void Clear() = 0;

  /// Takes the next `length` bytes of the file.
  virtual void Feed(const char* bytes, std::size_t length) = 0;

  /// Takes a last line that has no line end; called once after the last Feed.
  virtual void Finish() = 0;

  /// Copies the value of `key` into `buffer`: at most `limit` characters,
  /// terminated; empty when the file or the key is missing.
  virtual void Get(const char* key, char* buffer, int limit) const = 0;

 protected:
  // Never deleted through the interface: a reader at namespace scope then
  // needs no destructor registered at start-up.
  ~SettingsReader() = default;
};

/// Reads the file open on `fd` to its end into `reader`, afresh; `between()`
/// runs before each read, as for ReadChunks. Returns 0, or the errno of a
/// failed read; `reader` then holds what came before it.
template <typename Between>
int ReadSettings(int fd, SettingsReader& reader, Between between) {
  reader.Clear();
  char chunk[4096];
  const int error = ReadChunks(
      fd, chunk,
      [&reader](const char* bytes, std::size_t length) {
        reader.Feed(bytes, length);
        return true;
      },
      between);
  reader.Finish();
  return error;
}

/// The settings file of one run, read at the first Get and every key
/// answered from that reading.
class RunSettings {
 public:
  /// `reader` takes the file and answers the keys.
  constexpr explicit RunSettings(SettingsReader& reader) : reader_(reader) {}

  /// Copies the value of `key` in the settings `name` in `folder` ("QUIPWALL"
  /// is the file "QUIPWALL.INI") into `buffer`: at most `limit` characters,
  /// terminated, empty when the file or the key is missing. `between()` runs
  /// before each read of the file, and may stop it (ReadChunks): the keys
  /// then hold what came before.
  template <typename Between>
  void Get(const char* folder, const char* name, const char* key,
           char* buffer, int limit, Between between) {
    if (!read_) {
      read_ = true;
      reader_.Clear();
      const int fd = OpenBoardFile(folder, name, ".INI");
      if (fd >= 0) {
        ReadSettings(fd, reader_, between);
        close(fd);
      } else {
        missing_ = errno == ENOENT;
      }
    }
    reader_.Get(key, buffer, limit);
  }

  /// True once a Get found no settings file at all.
  bool Missing() const { return missing_; }

 private:
  SettingsReader& reader_;
  bool read_ = false;
  bool missing_ = false;
};
