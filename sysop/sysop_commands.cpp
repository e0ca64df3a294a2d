#include "sysop/sysop_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/print_fault.h"
#include "files/wall_log.h"
#include "sysop/after_change.h"
#include "sysop/export_files.h"
#include "sysop/post_status.h"
#include "sysop/row_id.h"
#include "sysop/wall_export.h"
#include "sysop/wall_rows.h"
#include "wall/settings_table.h"

namespace {

constexpr std::size_t kTextCapacity = 16384;

WallView view;
WallState stored;
char buffer[kTextCapacity];

// Every row the sysop named, taken out, and a "remove" line for each,
// naming the copy it took where the log knows it. A line named by its id is
// found where it stands now. A row named that is empty, or an id no longer
// on the wall, declines the whole change: the sysop meant a line that is not
// there, and the others named with it may be as mistaken.
class RemoveChange final : public WallChange {
 public:
  RemoveChange(RowSet rows, const LineIds& ids)
      : named_(rows), rows_(rows), ids_(ids) {}

  bool Admitted(int folderFd, const WallList& wall, long long) override {
    // The wall and the log as they stand under the lock; a save that starts
    // over asks again.
    empty_ = 0;
    for (int n = 1; n <= kWallSize; ++n) {
      if (named_.Has(n) && IsEmptyRow(wall.Entry(n))) {
        empty_ = n;
        return false;
      }
    }
    rows_ = named_;
    view.list = wall;
    const int log = folderFd >= 0 ? OpenLog(folderFd) : -1;
    MatchRows(log, view);
    if (log >= 0) close(log);
    for (int i = 0; i < ids_.count; ++i) {
      const int n = RowOf(ids_.ids[i], wall);
      if (n < 1) {
        gone_ = ids_.ids[i];
        return false;
      }
      rows_.Add(n);
    }
    return true;
  }

  void Apply(WallList& list, long long now, LogBatch& log) override {
    rows_.ForEach([&](int n) {
      const WallEntry& entry = list.Entry(n);
      removed_.Entry(n) = entry;
      LogLine line = EntryLogLine(LogLine::kRemove, now, entry);
      const RowRecord& record = view.rows[n - 1];
      if (record.known) {
        line.copyTime = record.added.time;
        std::memcpy(line.copyUser, record.added.user, sizeof line.copyUser);
      }
      log.Add(line);
    });
    RemoveRows(list, rows_);
  }

  const WallList& removed() const { return removed_; }
  RowSet rows() const { return rows_; }
  int empty() const { return empty_; }  // a row named that is empty, or 0
  unsigned gone() const { return gone_; }

 private:
  // The row of the line of `id` not yet taken, the newest of lines alike
  // the log cannot tell apart; else one the sysop named by number too; 0
  // when the line is not on the wall.
  int RowOf(unsigned id, const WallList& wall) const {
    int named = 0;
    for (int n = kWallSize; n >= 1; --n) {
      const WallEntry& entry = wall.Entry(n);
      if (IsEmptyRow(entry) || RowId(entry, view.rows[n - 1]) != id) continue;
      if (!rows_.Has(n)) return n;
      if (named_.Has(n) && named == 0) named = n;
    }
    return named;
  }

  RowSet named_;  // by number
  RowSet rows_;   // and those the ids name now
  const LineIds& ids_;
  int empty_ = 0;
  unsigned gone_ = 0;  // else an id no longer on the wall
  WallList removed_{};
};

int Print(int out, const TextOut& text) {
  return WriteAll(out, text.data(), text.length());
}

}  // namespace

int ListWall(FolderWallStore& store, const char* folder, int out) {
  const int error = ReadWallView(store, view);
  if (error != 0) {
    PrintFault(kSettingsFileName, "cannot read the wall", error);
    return 1;
  }
  ReadPostStatus(folder, view);
  TextOut text(buffer, sizeof buffer);
  FormatWallText(view, true, text);
  const int printed = Print(out, text);
  if (printed != 0) {
    PrintFault("standard output", "cannot print the wall", printed);
    return 1;
  }
  return 0;
}

int RemoveFromWall(FolderWallStore& store, RowSet rows, const LineIds& ids,
                   const char* webFolder, int out) {
  // A folder with no wall is a mistake: a save would make an empty one.
  const int missing = store.Read(stored);
  if (missing != 0) {
    PrintFault(kSettingsFileName, "no wall to remove rows from", missing);
    return 1;
  }
  RemoveChange change(rows, ids);
  const SaveResult result = store.Change(change);
  if (result.error == kChangeDeclined) {
    char what[64];
    if (change.empty() != 0) {
      std::snprintf(what, sizeof what, "row %d is empty; nothing removed",
                    change.empty());
    } else {
      char id[kLineIdDigits + 1];
      FormatRowId(change.gone(), id);
      std::snprintf(what, sizeof what,
                    "no line of id %s is on the wall now; nothing removed", id);
    }
    PrintFault(kSettingsFileName, what, 0);
    return 1;
  }
  if (result.error != 0) {
    PrintFault(kSettingsFileName, "left as it was, it cannot be replaced",
               result.error);
    return 1;
  }
  TextOut text(buffer, sizeof buffer);
  change.rows().ForEach([&](int n) {
    text.Append("removed ");
    FormatRow(n, change.removed().Entry(n), RowRecord{}, false, text);
  });
  Print(out, text);
  AfterChange(store, result.logError, webFolder);
  return 0;
}

int ExportTo(FolderWallStore& store, const char* folder) {
  // What is wrong with the wall is said of the wall, not of the folder.
  const int unread = store.Read(stored);
  if (unread != 0) {
    PrintFault(kSettingsFileName, "no wall to export", unread);
    return 1;
  }
  const int error = ExportWall(store, folder);
  if (error != 0) {
    PrintFault(folder, "cannot export the wall into it", error);
    return 1;
  }
  return 0;
}
