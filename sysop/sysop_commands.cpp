#include "sysop/sysop_commands.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/file_io.h"
#include "sysop/after_change.h"
#include "sysop/export_files.h"
#include "sysop/wall_export.h"
#include "sysop/wall_rows.h"
#include "wall/settings_file.h"

namespace {

constexpr std::size_t kTextCapacity = 16384;

WallView view;
char buffer[kTextCapacity];

// Every row the sysop named, taken out, and a "remove" line for each that
// held a line.
class RemoveChange final : public WallChange {
 public:
  explicit RemoveChange(unsigned rows) : rows_(rows) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    for (int n = 1; n <= kWallSize; ++n) {
      if (((rows_ >> (n - 1)) & 1u) == 0) continue;
      const WallEntry& entry = list.Entry(n);
      removed_.Entry(n) = entry;
      if (IsEmptyRow(entry)) continue;
      log.Add(EntryLogLine(LogLine::kRemove, now, entry));
    }
    RemoveRows(list, rows_);
  }

  const WallList& removed() const { return removed_; }

 private:
  unsigned rows_;
  WallList removed_{};
};

bool Print(int out, const TextOut& text) {
  return WriteAll(out, text.data(), text.length());
}

}  // namespace

int ListWall(int out) {
  const int error = ReadWallView(kSettingsFileName, view);
  if (error != 0) {
    PrintFault(kSettingsFileName, "cannot read the wall", error);
    return 1;
  }
  TextOut text(buffer, sizeof buffer);
  FormatWallText(view, true, text);
  return Print(out, text) ? 0 : 1;
}

int RemoveFromWall(unsigned rows, const char* webFolder, int out) {
  // A folder with no wall is a mistake: a save would make an empty one.
  struct stat file {};
  errno = 0;
  if (stat(kSettingsFileName, &file) != 0 || !S_ISREG(file.st_mode)) {
    PrintFault(kSettingsFileName, "no wall to remove rows from",
               errno != 0 ? errno : EINVAL);
    return 1;
  }
  RemoveChange change(rows);
  const SaveReport report = ChangeWall(".", change);
  if (!report.saved) {
    PrintFault(kSettingsFileName, "left as it was, it cannot be replaced",
               report.error != 0 ? report.error : EIO);
    return 1;
  }
  TextOut text(buffer, sizeof buffer);
  for (int n = 1; n <= kWallSize; ++n) {
    if (((rows >> (n - 1)) & 1u) == 0) continue;
    text.Append("removed ");
    FormatRow(n, change.removed().Entry(n), RowRecord{}, false, text);
  }
  Print(out, text);
  AfterChange(report.logError, webFolder);
  return 0;
}

int ExportTo(const char* folder) {
  const int error = ExportWall(kSettingsFileName, folder);
  if (error != 0) {
    PrintFault(folder, "cannot export the wall into it", error);
    return 1;
  }
  return 0;
}
