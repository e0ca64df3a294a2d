#include "sysop/after_change.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/log_line.h"
#include "sysop/export_files.h"

void PrintFault(const char* subject, const char* what, int errnum) {
  char line[4096 + 256];
  const int n = std::snprintf(line, sizeof line, "quipwall: %s: %s: %s\n",
                              subject, what, std::strerror(errnum));
  if (n > 0) {
    const std::size_t length = static_cast<std::size_t>(n) < sizeof line
                                   ? static_cast<std::size_t>(n)
                                   : sizeof line - 1;
    WriteAll(STDERR_FILENO, line, length);
  }
}

void AfterChange(int logError, const char* webFolder) {
  if (logError != 0) PrintFault(kLogFileName, "cannot add to it", logError);
  if (webFolder == nullptr) return;
  const int exportError = ExportWall(kSettingsFileName, webFolder);
  if (exportError != 0) {
    PrintFault(webFolder, "cannot export the wall into it", exportError);
  }
}
