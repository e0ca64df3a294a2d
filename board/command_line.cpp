#include "board/command_line.h"

#include <cstdio>
#include <cstring>

#ifndef QUIPWALL_VERSION
#error "the build names the version"
#endif

const char kUsage[] =
    "Usage: quipwall [--cp437 | --utf8] [DROPFILE]\n"
    "A one-line message wall for one caller, run in the folder that holds\n"
    "QUIPWALL.INI and QUIPWALL.ANS.\n"
    "\n"
    "  DROPFILE   the caller's DOOR32.SYS: standard I/O (comm type 0) or the\n"
    "             telnet socket it names (comm type 2), and the minutes left;\n"
    "             the line then speaks CP437\n"
    "  --cp437    send and take CP437 bytes as they are\n"
    "  --utf8     send and take UTF-8, turned from and into CP437\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Without DROPFILE or a flag the locale decides (UTF-8 when it names it).\n"
    "Exit status: 0 when the run ended, also by a hang-up; 1 when the drop\n"
    "file cannot serve; 2 when the command line is wrong.\n";

const char kVersionText[] = "quipwall " QUIPWALL_VERSION "\n";

namespace {

CommandLine Misuse(const char* what, const char* argument) {
  CommandLine misuse;
  misuse.action = CommandLine::kMisuse;
  std::snprintf(misuse.problem, sizeof misuse.problem, "%s '%s'", what,
                argument);
  return misuse;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  Charset flag = Charset::kLocale;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool option =
        !optionsEnded && argument[0] == '-' && argument[1] != '\0';
    if (option && std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (option && std::strcmp(argument, "--help") == 0) {
      command.action = CommandLine::kHelp;
      return command;
    } else if (option && std::strcmp(argument, "--version") == 0) {
      command.action = CommandLine::kVersion;
      return command;
    } else if (option && (std::strcmp(argument, "--cp437") == 0 ||
                          std::strcmp(argument, "--utf8") == 0)) {
      const Charset chosen =
          argument[2] == 'c' ? Charset::kCp437 : Charset::kUtf8;
      if (flag != Charset::kLocale && flag != chosen) {
        return Misuse("a second character set", argument);
      }
      flag = chosen;
    } else if (option) {
      return Misuse("unknown option", argument);
    } else if (argument[0] == '\0') {
      // A board's code that expanded to nothing: run as if no file were
      // named, the caller would get the wrong set and no time limit.
      return Misuse("an empty drop file name", argument);
    } else if (command.dropFile != nullptr) {
      return Misuse("a second drop file", argument);
    } else {
      command.dropFile = argument;
    }
  }
  command.charset = flag != Charset::kLocale      ? flag
                    : command.dropFile != nullptr ? Charset::kCp437
                                                  : Charset::kLocale;
  return command;
}
