// The wall as a door: one caller, on stdin and stdout or on the socket the
// board's drop file names, in the board's folder.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "board/command_line.h"
#include "board/door32_file.h"
#include "files/file_io.h"
#include "files/print_fault.h"
#include "host/terminal_host.h"
#include "line/run_signals.h"
#include "net/import.h"
#include "net/net_store.h"
#include "sysop/after_change.h"
#include "sysop/check_folder.h"
#include "sysop/flood_limit.h"
#include "sysop/sysop_commands.h"
#include "wall/settings_table.h"
#include "wall/wall_main.h"

namespace {

// Built at compile time: no guard, no start-up work, nothing touched early.
constinit SettingsTable settings;
constinit TerminalHost host(STDIN_FILENO, STDOUT_FILENO, ".", settings);
constinit FolderWallStore folderStore(".");
// The wall's lines ranked and posted when the folder holds QUIPWALL.FTN; the
// file is looked for only once a line is added.
constinit NetWallStore store(folderStore, ".");
// A save that fails is named on stderr.
constinit ReportedSaves saves(store);

// The caller's run, with the buffers it keeps.
constinit WallMain wall;

// Once the run is over (the caller has seen the closing screen, or has
// gone): the line saved is posted, within the time the run has left; past
// it, the post waits for the next run or import.
void PostAtTheEnd(long long millisecondsLeft) {
  if (millisecondsLeft <= 0) return;
  store.PostWaiting(
      static_cast<int>(millisecondsLeft < kSaveLockTimeoutMilliseconds
                           ? millisecondsLeft
                           : kSaveLockTimeoutMilliseconds));
}

// Nothing is left to tell when the line itself fails.
void Print(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

void ReportDropFileError(const char* path, const Door32Error& error) {
  char what[192];
  DescribeDoor32Error(error, what, sizeof what);
  PrintFault(path, what, 0);
}

// A board that starts the door in the wrong folder would have its callers
// write a wall nobody else sees.
void ReportNewWall() {
  char folder[PATH_MAX];
  PrintFault(getcwd(folder, sizeof folder) != nullptr ? folder : ".",
             "no QUIPWALL.INI or QUIPWALL.ANS here: a new wall starts in "
             "this folder",
             0);
}

void ReportMisuse(const char* problem) {
  PrintFault(problem, nullptr, 0);
  Print(STDERR_FILENO, kUsage);
}

// --import: the network's new lines onto the wall, the summary on stdout.
int Import(const char* webFolder) {
  ImportSummary summary;
  const int status = ImportNetLines(store, ".", std::time(nullptr), summary);
  char line[kImportSummaryLimit];
  FormatImportSummary(summary, line);
  Print(STDOUT_FILENO, line);
  if (summary.added > 0 || summary.logError != 0) {
    AfterChange(folderStore, summary.logError, webFolder);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(argc, argv);
  switch (command.action) {
    case CommandLine::kHelp:
      Print(STDOUT_FILENO, kUsage);
      return 0;
    case CommandLine::kVersion:
      Print(STDOUT_FILENO, kVersionText);
      return 0;
    case CommandLine::kMisuse:
      ReportMisuse(command.problem);
      return 2;
    case CommandLine::kList:
      return ListWall(folderStore, STDOUT_FILENO);
    case CommandLine::kRemove:
      return RemoveFromWall(folderStore, command.removeRows, command.removeIds,
                            command.webFolder,
                            STDOUT_FILENO);
    case CommandLine::kExport:
      return ExportTo(folderStore, command.exportFolder);
    case CommandLine::kCheck:
      return CheckDoorFolder(STDOUT_FILENO);
    case CommandLine::kImport:
      return Import(command.webFolder);
    case CommandLine::kRun:
      break;
  }

  LineSetup line;
  line.charset = command.charset;
  Door32 door;
  WallCaller caller;
  const FloodLimit limit(command.limitMinutes);
  if (command.dropFile != nullptr) {
    // Settled before the caller's line is touched: a board logs what a door
    // writes to stderr, and the caller sees nothing of a door that cannot run.
    const Door32Error error = ReadDoor32File(command.dropFile, door);
    if (error) {
      ReportDropFileError(command.dropFile, error);
      return 1;
    }
    if (door.commType == Door32::kSocket) {
      line.socket = static_cast<int>(door.handle);
    }
    line.secondsLeft = SecondsLeft(door);
    caller.author.node = door.node;
    caller.author.user = BoardUser(door);
    // Asked again under the save's lock: another node of the same user may
    // be saving a line now.
    if (command.limitMinutes > 0) caller.author.limit = &limit;
    caller.minutesToWait =
        MinutesUntilNextLine(folderStore, caller.author.user,
                             command.limitMinutes, std::time(nullptr));
  }
  AfterSave afterSave(folderStore, command.webFolder);
  caller.listener = &afterSave;
  host.Open(line);
  const int status = wall.Run(host, host, saves, caller);
  if (host.FoundNoFiles()) ReportNewWall();
  // The terminal is given back already, and a finished line saved.
  if (const int signal = host.EndingSignal()) return EndBySignal(signal);
  PostAtTheEnd(host.MillisecondsLeft());
  return status;
}
