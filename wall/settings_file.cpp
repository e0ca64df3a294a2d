#include "wall/settings_file.h"

#include <limits.h>

#include <cstdio>

#include "files/file_store.h"
#include "files/settings_table.h"

namespace {

// snprintf that keeps count in a fixed buffer; the formats are literals and
// a caller's text is only ever a value.
class Writer {
 public:
  explicit Writer(char (&out)[kSettingsFileCapacity]) : out_(out) {}

  /// A line with no value.
  void Line(const char* text) { Put("%s", text); }

  /// A value line of a key without a number.
  void Line(const char* format, const char* value) { Put(format, value); }

  /// A value line: the key's number and its value.
  void Line(const char* format, int n, const char* value) {
    Put(format, n, value);
  }

  std::size_t length() const { return length_; }

 private:
  template <typename... Values>
  void Put(const char* format, Values... values) {
    const std::size_t room = kSettingsFileCapacity - length_;
    const int n = std::snprintf(out_ + length_, room, format, values...);
    if (n < 0) return;
    const auto wrote = static_cast<std::size_t>(n);
    length_ += wrote < room ? wrote : room - 1;
  }

  char* out_;
  std::size_t length_ = 0;
};

// How many times a save may find its file replaced from outside and start
// over before it gives up.
constexpr int kSaveStarts = 8;

}  // namespace

std::size_t FormatSettingsFile(const WallList& list, const WallEntry& newEntry,
                               const char* pauseSetting,
                               char (&out)[kSettingsFileCapacity]) {
  Writer w(out);
  w.Line(";\n");
  w.Line("; WHo SaY THe STuFF\n");
  for (int n = 1; n < kWallSize; ++n) {
    w.Line("WhoSay%d = %s\n", n, list.Entry(n + 1).name);
  }
  w.Line("WhoSay%d = %s\n", kWallSize, newEntry.name);
  w.Line(";\n");
  w.Line("; WHaT Do USeRZ SaY\n");
  for (int n = 1; n < kWallSize; ++n) {
    w.Line("WhatSay%d = %s\n", n, list.Entry(n + 1).text);
  }
  w.Line("WhatSay%d = %s\n", kWallSize, newEntry.text);
  w.Line(";\n");
  w.Line("; SCRoLL DeLaY - MoRe CHaRaCTeRS HiGHeR DeLaY - 0 = DeFauLT\n");
  w.Line("; DeFauLT WoRKS BeST on a 80386-DX 40\n");
  w.Line(";\n");
  w.Line("Scrolldelay = %s\n", pauseSetting);
  return w.length();
}

bool SaveWall(const char* folder, const WallEntry& newEntry,
              int lockTimeoutMilliseconds) {
  char path[PATH_MAX];
  const int n =
      std::snprintf(path, sizeof path, "%s/%s", folder, kSettingsFileName);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  // A file replaced from outside the door during the save (an editor, a
  // backup moved back, a reset) is the wall from then on: the save starts
  // over on it, as often as that keeps happening within reason.
  for (int start = 0; start < kSaveStarts; ++start) {
    LockedFile file;
    if (!file.Acquire(path, lockTimeoutMilliseconds)) return false;

    // The wall as it stands now, read as a run's load reads it; the load has
    // copied its values out of the table long since.
    SettingsTable& table = SharedSettingsTable();
    if (!file.Read(table)) return false;
    static WallState current;
    ReadWall([&table](const char* key, char* buffer,
                      int limit) { table.Get(key, buffer, limit); },
             current);

    static char content[kSettingsFileCapacity];
    const std::size_t length =
        FormatSettingsFile(current.list, newEntry, current.pauseSetting, content);
    if (file.Replace(content, length)) {
      file.Release();
      return true;
    }
    if (!file.Stale()) return false;
  }
  return false;
}
