#include "wall/settings_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/file_store.h"
#include "files/settings_table.h"
#include "files/wall_log.h"
#include "line/printable.h"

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

std::size_t FormatSettingsFile(const WallList& list, const char* pauseSetting,
                               char (&out)[kSettingsFileCapacity]) {
  Writer w(out);
  w.Line(";\n");
  w.Line("; WHo SaY THe STuFF\n");
  for (int n = 1; n <= kWallSize; ++n) {
    w.Line("WhoSay%d = %s\n", n, list.Entry(n).name);
  }
  w.Line(";\n");
  w.Line("; WHaT Do USeRZ SaY\n");
  for (int n = 1; n <= kWallSize; ++n) {
    w.Line("WhatSay%d = %s\n", n, list.Entry(n).text);
  }
  w.Line(";\n");
  w.Line("; SCRoLL DeLaY - MoRe CHaRaCTeRS HiGHeR DeLaY - 0 = DeFauLT\n");
  w.Line("; DeFauLT WoRKS BeST on a 80386-DX 40\n");
  w.Line(";\n");
  w.Line("Scrolldelay = %s\n", pauseSetting);
  return w.length();
}

LogLine EntryLogLine(LogLine::Kind kind, long long now, const WallEntry& entry) {
  LogLine line;
  line.time = now;
  line.kind = kind;
  CopyPrintable(entry.name, std::strlen(entry.name), line.handle,
                sizeof line.handle);
  CopyPrintable(entry.text, std::strlen(entry.text), line.text,
                sizeof line.text);
  return line;
}

void RollWall(WallList& list, const WallEntry& newEntry) {
  for (int n = 1; n < kWallSize; ++n) list.Entry(n) = list.Entry(n + 1);
  list.Entry(kWallSize) = newEntry;
}

SaveReport ChangeWall(const char* folder, WallChange& change,
                      int lockTimeoutMilliseconds) {
  SaveReport report;
  const auto failed = [&report] {
    report.error = errno;
    return report;
  };
  char path[PATH_MAX];
  const int n =
      std::snprintf(path, sizeof path, "%s/%s", folder, kSettingsFileName);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    errno = ENAMETOOLONG;
    return failed();
  }
  // A file replaced from outside the door during the save (an editor, a
  // backup moved back, a reset) is the wall from then on: the change starts
  // over on it, as often as that keeps happening within reason.
  for (int start = 0; start < kSaveStarts; ++start) {
    errno = 0;
    LockedFile file;
    if (!file.Acquire(path, lockTimeoutMilliseconds)) return failed();

    // The wall as it stands now, read as a run's load reads it; the load has
    // copied its values out of the table long since.
    SettingsTable& table = SharedSettingsTable();
    if (!file.Read(table)) return failed();
    static WallState current;
    ReadWall([&table](const char* key, char* buffer,
                      int limit) { table.Get(key, buffer, limit); },
             current);

    static LogBatch log;
    log.length = 0;
    change.Apply(current.list, static_cast<long long>(time(nullptr)), log);
    static char content[kSettingsFileCapacity];
    const std::size_t length =
        FormatSettingsFile(current.list, current.pauseSetting, content);
    if (!file.Replace(content, length)) {
      if (file.Stale()) continue;
      return failed();
    }
    report.saved = true;

    if (log.length > 0) {
      // A new log gets the owner and group the settings file has.
      struct stat saved {};
      if (stat(path, &saved) != 0) {
        saved.st_uid = geteuid();
        saved.st_gid = getegid();
      }
      report.logError =
          AppendToLog(file.FolderFd(), log.bytes, log.length, saved);
    }
    file.Release();
    return report;
  }
  return failed();
}

namespace {

// A caller's new line: the wall rolled, and who added it in the log.
class AddLine final : public WallChange {
 public:
  AddLine(const WallEntry& entry, const LineAuthor& author)
      : entry_(entry), author_(author) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    RollWall(list, entry_);
    log.Add(AddedLogLine(now, entry_, author_));
  }

 private:
  const WallEntry& entry_;
  const LineAuthor& author_;
};

}  // namespace

LogLine AddedLogLine(long long now, const WallEntry& entry,
                     const LineAuthor& author) {
  LogLine line = EntryLogLine(LogLine::kAdd, now, entry);
  line.node = author.node;
  const char* user = author.user != nullptr ? author.user : "";
  CopyPrintable(user, std::strlen(user), line.user, sizeof line.user);
  return line;
}

SaveReport SaveWall(const char* folder, const WallEntry& newEntry,
                    const LineAuthor& author, int lockTimeoutMilliseconds) {
  AddLine change(newEntry, author);
  return ChangeWall(folder, change, lockTimeoutMilliseconds);
}
