// The network's import, `quipwall --import`, as a program of its own: the
// door runs it in its place, so a caller's run never loads or maps what only
// the import needs (the bundles' library, tens of MB of tables).
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "board/command_line.h"
#include "files/file_io.h"
#include "files/print_fault.h"
#include "net/import.h"
#include "sysop/after_change.h"

namespace {

constinit FolderWallStore folderStore(".");

void Print(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(argc, argv);
  if (command.action != CommandLine::kImport) {
    PrintFault(command.action == CommandLine::kMisuse ? command.problem
                                                      : "this program only imports",
               nullptr, 0);
    Print(STDERR_FILENO, "Run it as 'quipwall --import [--web DIR]'.\n");
    return 2;
  }
  // Its tables (tens of MB) are touched only as its mail fills them.
  static NetImport import;
  ImportSummary summary;
  const int status = import.Run(folderStore, ".", std::time(nullptr), summary);
  char line[kImportSummaryLimit];
  FormatImportSummary(summary, line);
  Print(STDOUT_FILENO, line);
  if (summary.added > 0 || summary.logError != 0) {
    AfterChange(folderStore, summary.logError, command.webFolder);
  }
  return status;
}
