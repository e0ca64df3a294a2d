#include "sysop/after_change.h"

#include <cerrno>

#include "files/log_line.h"
#include "files/print_fault.h"
#include "sysop/export_files.h"
#include "wall/settings_table.h"

void AfterChange(FolderWallStore& store, int logError, const char* webFolder) {
  if (logError == ELOOP) {
    // The log is never written through a link, which could lead anywhere.
    PrintFault(kLogFileName,
               "cannot add to it: it is a symbolic link, which is never followed",
               0);
  } else if (logError != 0) {
    PrintFault(kLogFileName, "cannot add to it", logError);
  }
  if (webFolder == nullptr) return;
  const int exportError = ExportWall(store, webFolder);
  if (exportError != 0) {
    PrintFault(webFolder, "cannot export the wall into it", exportError);
  }
}

namespace {

// Names a failed save of a caller's line; one the flood limit declined
// under the lock is no fault.
SaveResult Reported(const SaveResult& result) {
  if (result.error != 0 && result.error != kChangeDeclined) {
    PrintFault(kSettingsFileName, "a caller's line was not saved",
               result.error);
  }
  return result;
}

}  // namespace

SaveResult ReportedSaves::Change(WallChange& change) {
  return Reported(store_.Change(change));
}

SaveResult ReportedSaves::Add(const WallEntry& entry, const LineAuthor& author) {
  return Reported(store_.Add(entry, author));
}
