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

SaveResult ReportedSaves::Change(WallChange& change) {
  const SaveResult result = store_.Change(change);
  // A line the flood limit declined under the lock is no fault.
  if (result.error != 0 && result.error != kChangeDeclined) {
    PrintFault(kSettingsFileName, "a caller's line was not saved",
               result.error);
  }
  return result;
}
