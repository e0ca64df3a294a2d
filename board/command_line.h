#pragma once

#include "line/locale_charset.h"

/// What the door was asked for: `quipwall [--cp437 | --utf8] [DROPFILE]`.
struct CommandLine {
  enum Action : unsigned char {
    kRun,      ///< run the wall for one caller
    kHelp,     ///< print the usage on stdout, status 0
    kVersion,  ///< print the version on stdout, status 0
    kMisuse,   ///< print `problem` and the usage on stderr, status 2
  };
  Action action = kRun;
  /// The set the run speaks: the flag's when one is given, else CP437 with a
  /// drop file (the board translates for each caller), else the locale's.
  Charset charset = Charset::kLocale;
  const char* dropFile = nullptr;  ///< the DOOR32.SYS to read, or none
  char problem[160] = {};          ///< what is wrong, for kMisuse
};

/// Reads the arguments as main gets them (`argv[0]` is the program). Options
/// may stand before or after the file; "--" ends them.
CommandLine ParseCommandLine(int argc, const char* const* argv);

/// The usage, for --help and after a misuse.
extern const char kUsage[];

/// "quipwall " and the version, for --version.
extern const char kVersionText[];
