#include "sysop/sysop_commands.h"

#include "files/file_io.h"
#include "files/print_fault.h"
#include "sysop/after_change.h"
#include "sysop/export_files.h"
#include "sysop/wall_export.h"
#include "sysop/wall_rows.h"
#include "wall/settings_table.h"

namespace {

constexpr std::size_t kTextCapacity = 16384;

WallView view;
WallState stored;
char buffer[kTextCapacity];

// Every row the sysop named, taken out, and a "remove" line for each that
// held a line.
class RemoveChange final : public WallChange {
 public:
  explicit RemoveChange(RowSet rows) : rows_(rows) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    rows_.ForEach([&](int n) {
      const WallEntry& entry = list.Entry(n);
      removed_.Entry(n) = entry;
      if (!IsEmptyRow(entry)) {
        log.Add(EntryLogLine(LogLine::kRemove, now, entry));
      }
    });
    RemoveRows(list, rows_);
  }

  const WallList& removed() const { return removed_; }

 private:
  RowSet rows_;
  WallList removed_{};
};

int Print(int out, const TextOut& text) {
  return WriteAll(out, text.data(), text.length());
}

}  // namespace

int ListWall(FolderWallStore& store, int out) {
  const int error = ReadWallView(store, view);
  if (error != 0) {
    PrintFault(kSettingsFileName, "cannot read the wall", error);
    return 1;
  }
  TextOut text(buffer, sizeof buffer);
  FormatWallText(view, true, text);
  return Print(out, text) == 0 ? 0 : 1;
}

int RemoveFromWall(FolderWallStore& store, RowSet rows, const char* webFolder,
                   int out) {
  // A folder with no wall is a mistake: a save would make an empty one.
  const int missing = store.Read(stored);
  if (missing != 0) {
    PrintFault(kSettingsFileName, "no wall to remove rows from", missing);
    return 1;
  }
  RemoveChange change(rows);
  const SaveResult result = store.Change(change);
  if (result.error != 0) {
    PrintFault(kSettingsFileName, "left as it was, it cannot be replaced",
               result.error);
    return 1;
  }
  TextOut text(buffer, sizeof buffer);
  rows.ForEach([&](int n) {
    text.Append("removed ");
    FormatRow(n, change.removed().Entry(n), RowRecord{}, false, text);
  });
  Print(out, text);
  AfterChange(store, result.logError, webFolder);
  return 0;
}

int ExportTo(FolderWallStore& store, const char* folder) {
  const int error = ExportWall(store, folder);
  if (error != 0) {
    PrintFault(folder, "cannot export the wall into it", error);
    return 1;
  }
  return 0;
}
