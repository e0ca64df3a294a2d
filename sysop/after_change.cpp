#include "sysop/after_change.h"

#include "files/log_line.h"
#include "files/print_fault.h"
#include "sysop/export_files.h"

void AfterChange(FolderWallStore& store, int logError, const char* webFolder) {
  if (logError != 0) PrintFault(kLogFileName, "cannot add to it", logError);
  if (webFolder == nullptr) return;
  const int exportError = ExportWall(store, webFolder);
  if (exportError != 0) {
    PrintFault(webFolder, "cannot export the wall into it", exportError);
  }
}
