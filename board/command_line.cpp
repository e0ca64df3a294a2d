/*
 * Turns the program's arguments into one CommandLine, in a single pass followed by checks on the
 * whole. The pass handles one argument at a time, together with its value where it takes one, and
 * returns a misuse at the first thing it cannot accept. It also remembers the first argument that
 * only a run may have and the sysop command given. Since options may come in any order, whether
 * those two clash is decided only after the loop. The result points into argv rather than copying
 * the text, so argv must outlive it.
 */
#include "board/command_line.h"

#include <climits>
#include <cstdio>
#include <cstring>

#ifndef QUIPWALL_VERSION
#error "the build names the version"
#endif

// The tests hold each line to 79 columns and want a newline at the very end.
const char kUsage[] =
    "Usage: quipwall [--cp437 | --utf8] [--limit MINUTES] [--web DIR]\n"
    "                [DROPFILE]\n"
    "       quipwall --list | --export DIR\n"
    "       quipwall --remove N|ID [N|ID ...] [--web DIR]\n"
    "       quipwall --check\n"
    "       quipwall --import [--web DIR]\n"
    "       quipwall --help | --version\n"
    "A one-line message wall for one caller, run in the folder that holds\n"
    "QUIPWALL.INI and QUIPWALL.ANS.\n"
    "\n"
    "  DROPFILE   the caller's DOOR32.SYS: standard I/O (comm type 0) or the\n"
    "             telnet socket it names (comm type 2), and the minutes left;\n"
    "             the line then speaks CP437\n"
    "  --cp437    send and take CP437 bytes as they are\n"
    "  --utf8     send and take UTF-8, turned from and into CP437\n"
    "  --limit MINUTES\n"
    "             a caller who added a line less than MINUTES ago is not\n"
    "             asked to add another: a board user (from DROPFILE), else\n"
    "             the address a caller on a TCP socket calls from; 0: none\n"
    "  --web DIR  refresh the export in DIR after every line saved or\n"
    "             removed\n"
    "  -h, --help print this and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The sysop's commands, on the wall in this folder:\n"
    "  --list     print the wall in UTF-8, rows 1 (the oldest) to 12, each\n"
    "             line's id, and when and by which board user it was added,\n"
    "             where QUIPWALL.LOG knows it\n"
    "  --remove N|ID ...\n"
    "             remove those rows as --list numbers them, or the lines of\n"
    "             those ids wherever they stand now; the rows above move down;\n"
    "             an empty row or an id no line has removes nothing at all\n"
    "  --export DIR\n"
    "             write quipwall.txt, quipwall.html, quipwall.json and\n"
    "             index.html into DIR\n"
    "  --check    look at this folder as the door will use it (QUIPWALL.INI,\n"
    "             .ANS, .LOG and .FTN) and print what is wrong, a line each\n"
    "  --import   post the lines callers saved, and put the lines other\n"
    "             boards posted on the wall, through the tosser's folders\n"
    "             QUIPWALL.FTN names\n"
    "\n"
    "Without DROPFILE or a flag the locale decides (UTF-8 when it names it).\n"
    "Exit status: 0 when the run ended, also by a hang-up, or the command\n"
    "did its job; 1 when the drop file cannot serve or the command failed;\n"
    "2 when the command line is wrong.\n";

const char kTryHelp[] = "Try 'quipwall --help' for more information.\n";

// Joined by the compiler from neighbouring literals, so QUIPWALL_VERSION must itself be a quoted
// string.
const char kVersionText[] = "quipwall " QUIPWALL_VERSION "\n";

namespace {

// Starts from a fresh CommandLine, so nothing read before the mistake reaches the caller. A long
// argument is cut to fit `problem`, which still ends in a terminator.
CommandLine Misuse(const char* what, const char* argument) {
  CommandLine misuse;
  misuse.action = CommandLine::kMisuse;
  std::snprintf(misuse.problem, sizeof misuse.problem, "%s '%s'", what,
                argument);
  return misuse;
}

// A whole number from 0 to `most`, digits alone.
bool ReadWholeNumber(const char* text, int most, int& number) {
  if (*text == '\0') return false;
  long long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after each digit, not at the end: the value never grows past ten times `most` plus
    // 9, so a string of digits of whatever length cannot overflow the long long.
    if (value > most) return false;
  }
  number = static_cast<int>(value);
  return true;
}

// Digits alone, too many for an int.
bool LongDigits(const char* text) {
  const std::size_t length = std::strlen(text);
  // INT_MAX, 2147483647, has ten digits, so a string of digits refused as an int has at least ten.
  // With ReadWholeNumber tried first, this test only has to catch those.
  return length > 9 && std::strspn(text, "0123456789") == length;
}

// A line's id as --list shows it: kLineIdDigits hex digits.
bool ReadLineId(const char* text, unsigned& id) {
  // The exact length is what sets an id apart from a mistyped row such as 13. After a bad digit
  // `id` holds a partial value, which counts only when the result is true.
  if (std::strlen(text) != kLineIdDigits) return false;
  id = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    id = id * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool Is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

// A year of minutes is more than any flood limit needs.
constexpr int kMostMinutes = 525600;

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  // kLocale doubles as "no flag given" here, since no flag chooses it.
  Charset flag = Charset::kLocale;
  const char* runOnly = nullptr;  // the first argument only a run may have
  const char* sysop = nullptr;    // the sysop command given
  bool limited = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" is not an option and so can be a file name. After "--" nothing is an option any
    // more.
    const bool option =
        !optionsEnded && argument[0] == '-' && argument[1] != '\0';
    // The options that take the next argument as their value.
    const bool valued =
        option && (Is(argument, "--limit") || Is(argument, "--web") ||
                   Is(argument, "--export"));
    // The next argument is taken whatever it looks like: in "--export --list" the folder is named
    // --list. An empty value is refused just as a missing one is.
    const char* value = valued && i + 1 < argc ? argv[i + 1] : nullptr;
    if (valued && (value == nullptr || value[0] == '\0')) {
      return Misuse("no value after", argument);
    }
    // Steps over the value, so that the next turn does not read it as an argument of its own. From
    // here on `argument`, not argv[i], is the option.
    if (valued) ++i;

    if (option && Is(argument, "--")) {
      optionsEnded = true;
    } else if (option && (Is(argument, "--help") || Is(argument, "-h") ||
                          Is(argument, "--version"))) {
      // Alone only: beside other arguments it would drop them unsaid.
      if (argc > 2) {
        // The longest text, "not with --version", takes 18 characters and a terminator.
        char what[24];
        std::snprintf(what, sizeof what, "not with %s", argument);
        // Names some other argument than the option itself: the second when the option came first,
        // else the first. For "d.sys -h" that is d.sys.
        return Misuse(what, argv[i == 1 ? 2 : 1]);
      }
      // For "-h" index 2 is the terminator, still inside the string, so it falls to kHelp.
      command.action =
          argument[2] == 'v' ? CommandLine::kVersion : CommandLine::kHelp;
      return command;
    } else if (option && (Is(argument, "--cp437") || Is(argument, "--utf8"))) {
      const Charset chosen =
          argument[2] == 'c' ? Charset::kCp437 : Charset::kUtf8;
      // The same flag twice is harmless and passes; only two different sets contradict each other.
      if (flag != Charset::kLocale && flag != chosen) {
        return Misuse("a second character set", argument);
      }
      flag = chosen;
      if (runOnly == nullptr) runOnly = argument;
    } else if (option && Is(argument, "--limit")) {
      // A flag of its own is needed because 0 is both the default and a value one may give:
      // "--limit 0 --limit 5" must still be refused.
      if (limited) return Misuse("given twice", argument);
      limited = true;
      if (!ReadWholeNumber(value, kMostMinutes, command.limitMinutes)) {
        int any = 0;
        // Tells too large from malformed. 525601 is read once the bound is INT_MAX, twenty nines
        // are caught by LongDigits, and "1.5" passes neither, so it is called no whole number.
        // `any` only receives a result nobody needs.
        return Misuse(ReadWholeNumber(value, INT_MAX, any) || LongDigits(value)
                          ? "more minutes than a year's 525600"
                          : "not a whole number of minutes",
                      value);
      }
      if (runOnly == nullptr) runOnly = argument;
    } else if (option && Is(argument, "--web")) {
      // An empty value was refused above, so a non-null pointer is enough to show that the option
      // was given.
      if (command.webFolder != nullptr) return Misuse("given twice", argument);
      command.webFolder = value;
    } else if (option && (Is(argument, "--list") || Is(argument, "--remove") ||
                          Is(argument, "--export"))) {
      if (sysop != nullptr) return Misuse("a second command", argument);
      sysop = argument;
      command.action = Is(argument, "--list")     ? CommandLine::kList
                       : Is(argument, "--remove") ? CommandLine::kRemove
                                                  : CommandLine::kExport;
      // Null for --list and --remove, which take no value through `valued`.
      command.exportFolder = value;
    } else if (option && Is(argument, "--check")) {
      if (sysop != nullptr) return Misuse("a second command", argument);
      sysop = argument;
      command.action = CommandLine::kCheck;
    } else if (option && Is(argument, "--import")) {
      if (sysop != nullptr) return Misuse("a second command", argument);
      sysop = argument;
      command.action = CommandLine::kImport;
    } else if (option) {
      // Must come after the known options; the branches below then see only plain arguments.
      return Misuse("unknown option", argument);
    } else if (command.action == CommandLine::kRemove) {
      // Arguments count as rows only once --remove has been read. In "3 --remove" the 3 is taken
      // for a drop file, and the check after the loop refuses it.
      int row = 0;
      unsigned id = 0;
      // A number outside 1 to 12 goes on to be tried as an id: 13 is too short for one and ends as
      // a misuse.
      if (ReadWholeNumber(argument, RowSet::kRows, row) && row >= 1) {
        command.removeRows.Add(row);
      } else if (ReadLineId(argument, id)) {
        LineIds& ids = command.removeIds;
        // Checked before the write, which would otherwise run past the room for ids. An id given
        // twice takes two places.
        if (ids.count == RowSet::kRows) return Misuse("more lines than the wall has", argument);
        ids.ids[ids.count++] = id;
      } else {
        return Misuse("not a row from 1 to 12", argument);
      }
    } else if (argument[0] == '\0') {
      // A board's code that expanded to nothing: run as if no file were
      // named, the caller would get the wrong set and no time limit.
      return Misuse("an empty drop file name", argument);
    } else if (command.dropFile != nullptr) {
      return Misuse("a second drop file", argument);
    } else {
      command.dropFile = argument;
      if (runOnly == nullptr) runOnly = argument;
    }
  }

  if (sysop != nullptr) {
    // Covers both orders, "d.sys --list" and "--list d.sys", and names the first argument that
    // belongs to a run.
    if (runOnly != nullptr) return Misuse("not with a sysop command", runOnly);
    if (command.webFolder != nullptr &&
        command.action != CommandLine::kRemove &&
        command.action != CommandLine::kImport) {
      return Misuse("only with a run, --remove or --import", "--web");
    }
    // Either kind is enough, so a removal by ids alone passes with no rows.
    if (command.action == CommandLine::kRemove && command.removeRows.empty() &&
        command.removeIds.count == 0) {
      return Misuse("no row to remove after", sysop);
    }
    return command;
  }
  // An explicit flag wins even over a drop file: "--utf8 d.sys" speaks UTF-8, "d.sys" alone CP437.
  command.charset = flag != Charset::kLocale      ? flag
                    : command.dropFile != nullptr ? Charset::kCp437
                                                  : Charset::kLocale;
  return command;
}
