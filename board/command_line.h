#pragma once

#include "board/row_set.h"
#include "text/locale_charset.h"

/// What the door was asked for: a run for one caller,
/// `quipwall [--cp437 | --utf8] [--limit MINUTES] [--web DIR] [DROPFILE]`,
/// or one of the sysop's commands on the wall,
/// `quipwall --list | --export DIR | --remove N|ID [N|ID ...] [--web DIR]`,
/// `quipwall --check`, or the network's `quipwall --import [--web DIR]`; or
/// `quipwall --help | -h | --version`, alone.
struct CommandLine {
  enum Action : unsigned char {
    kRun,      ///< run the wall for one caller
    kHelp,     ///< print the usage on stdout, status 0
    kVersion,  ///< print the version on stdout, status 0
    kMisuse,   ///< print `problem` and kTryHelp on stderr, status 2
    kList,     ///< print the wall
    kRemove,   ///< remove `removeRows` and `removeIds` from the wall
    kExport,   ///< write the wall's export into `exportFolder`
    kCheck,    ///< look at the door's folder and say what is wrong
    kImport,   ///< put the network's new lines on the wall
  };
  Action action = kRun;
  /// The set the run speaks: the flag's when one is given, else CP437 with a
  /// drop file (the board translates for each caller), else the locale's.
  Charset charset = Charset::kLocale;
  const char* dropFile = nullptr;  ///< the DOOR32.SYS to read, or none
  /// --limit: a board user who added a line less than this many minutes ago
  /// may not add another; 0 for no limit.
  int limitMinutes = 0;
  /// --web: the folder whose export is refreshed after every change, or none.
  const char* webFolder = nullptr;
  const char* exportFolder = nullptr;  ///< for kExport
  RowSet removeRows;                   ///< for kRemove: by number
  LineIds removeIds;                   ///< for kRemove: by the line's id
  char problem[160] = {};              ///< what is wrong, for kMisuse
};

/// Reads the arguments as main gets them (`argv[0]` is the program). Options
/// may stand before or after the file; "--" ends them. The rows to remove
/// follow --remove.
CommandLine ParseCommandLine(int argc, const char* const* argv);

/// The usage, for --help.
extern const char kUsage[];

/// The line after a misuse's own, pointing at --help.
extern const char kTryHelp[];

/// "quipwall " and the version, for --version.
extern const char kVersionText[];
