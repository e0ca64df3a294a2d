/*
 * Checks the parser from outside: each test passes argument lists through Parse, which shapes them
 * as main would get them, and compares the CommandLine that comes back. Two tables cover the runs
 * and the answers given in place of a run, with the exact text of each problem. The other tests
 * follow values into their fields and hold the usage text to its options and its width. No wall,
 * drop file or folder is touched, so the names in the arguments need not exist.
 */
#include "board/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the vector by value because it adds to it. The result may outlive that vector: its
// pointers lead to the string literals, not into the array.
CommandLine Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quipwall");
  // Counted after the program's name goes in and before the closing null, as argc leaves out the
  // null that ends argv.
  const int argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return ParseCommandLine(argc, arguments.data());
}

TEST(ParseCommandLine, ChoosesTheCharacterSetAndTheDropFile) {
  // The label is printed with a failure, as the loop would otherwise not tell which row broke.
  const struct {
    const char* label;
    std::vector<const char*> arguments;
    Charset charset;
    const char* dropFile;  // nullptr: none
  } cases[] = {
      {"nothing: the locale decides", {}, Charset::kLocale, nullptr},
      {"a drop file speaks CP437", {"door32.sys"}, Charset::kCp437,
       "door32.sys"},
      {"--utf8 over a drop file", {"--utf8", "/n/1/d.sys"}, Charset::kUtf8,
       "/n/1/d.sys"},
      {"a flag after the file", {"d.sys", "--utf8"}, Charset::kUtf8, "d.sys"},
      {"--cp437 alone", {"--cp437"}, Charset::kCp437, nullptr},
      {"--utf8 alone", {"--utf8"}, Charset::kUtf8, nullptr},
      {"a flag twice", {"--utf8", "--utf8"}, Charset::kUtf8, nullptr},
      {"-- ends the options", {"--", "--utf8"}, Charset::kCp437, "--utf8"},
      {"a lone dash is a file name", {"-"}, Charset::kCp437, "-"},
  };
  for (const auto& c : cases) {
    const CommandLine command = Parse(c.arguments);
    EXPECT_EQ(command.action, CommandLine::kRun) << c.label;
    EXPECT_EQ(command.charset, c.charset) << c.label;
    // EXPECT_STREQ takes two null pointers as equal, so the rows without a drop file need no case
    // of their own.
    EXPECT_STREQ(command.dropFile, c.dropFile) << c.label;
    // An empty problem shows that a run carries no leftover message.
    EXPECT_STREQ(command.problem, "") << c.label;
  }
}

TEST(ParseCommandLine, AnswersHelpVersionAndMisuseInsteadOfARun) {
  using A = CommandLine::Action;
  // `problem` is the whole message, with the argument it blames in quotes. Where several arguments
  // are wrong or clash, the row thereby also fixes which one is named: "--cp437 --utf8" blames the
  // second. Changing a message in the parser means changing it here.
  const struct {
    const char* label;
    std::vector<const char*> arguments;
    A action;
    const char* problem;
  } cases[] = {
      // Help and the version answer alone.
      {"--help", {"--help"}, A::kHelp, ""},
      {"-h", {"-h"}, A::kHelp, ""},
      {"--version", {"--version"}, A::kVersion, ""},
      {"--help before a misuse", {"--help", "--bogus"}, A::kMisuse,
       "not with --help '--bogus'"},
      {"-h after a file", {"d.sys", "-h"}, A::kMisuse, "not with -h 'd.sys'"},
      {"--version after a file", {"d.sys", "--version"}, A::kMisuse,
       "not with --version 'd.sys'"},
      {"--help and --version", {"--help", "--version"}, A::kMisuse,
       "not with --help '--version'"},
      {"--version with --list", {"--list", "--version"}, A::kMisuse,
       "not with --version '--list'"},
      {"unknown long option", {"--cp850"}, A::kMisuse,
       "unknown option '--cp850'"},
      {"unknown short option", {"d.sys", "-x"}, A::kMisuse,
       "unknown option '-x'"},
      {"an option cut short", {"--utf"}, A::kMisuse, "unknown option '--utf'"},
      {"both sets", {"--cp437", "--utf8"}, A::kMisuse,
       "a second character set '--utf8'"},
      {"a second file", {"a.sys", "b.sys"}, A::kMisuse,
       "a second drop file 'b.sys'"},
      {"an empty file name", {""}, A::kMisuse, "an empty drop file name ''"},
      // The sysop's commands and their values.
      {"--list", {"--list"}, A::kList, ""},
      {"--remove with rows", {"--remove", "1", "12"}, A::kRemove, ""},
      {"--export", {"--export", "/srv/www"}, A::kExport, ""},
      {"--check", {"--check"}, A::kCheck, ""},
      {"--check with a drop file", {"--check", "d.sys"}, A::kMisuse,
       "not with a sysop command 'd.sys'"},
      {"--check and --list", {"--check", "--list"}, A::kMisuse,
       "a second command '--list'"},
      {"--web with --check", {"--check", "--web", "d"}, A::kMisuse,
       "only with a run, --remove or --import '--web'"},
      {"a row outside the wall", {"--remove", "13"}, A::kMisuse,
       "not a row from 1 to 12 '13'"},
      {"row 0", {"--remove", "0"}, A::kMisuse, "not a row from 1 to 12 '0'"},
      {"a row that is no number", {"--remove", "3x"}, A::kMisuse,
       "not a row from 1 to 12 '3x'"},
      {"--remove without rows", {"--remove"}, A::kMisuse,
       "no row to remove after '--remove'"},
      {"rows before --remove", {"3", "--remove"}, A::kMisuse,
       "not with a sysop command '3'"},
      {"two commands", {"--list", "--export", "d"}, A::kMisuse,
       "a second command '--export'"},
      {"--export without a folder", {"--export"}, A::kMisuse,
       "no value after '--export'"},
      {"--web with an empty folder", {"--web", ""}, A::kMisuse,
       "no value after '--web'"},
      {"--web with --list", {"--list", "--web", "d"}, A::kMisuse,
       "only with a run, --remove or --import '--web'"},
      // The network's import.
      {"--import", {"--import"}, A::kImport, ""},
      {"--import with --web", {"--import", "--web", "w"}, A::kImport, ""},
      {"--import and --list", {"--import", "--list"}, A::kMisuse,
       "a second command '--list'"},
      {"a drop file with --import", {"--import", "d.sys"}, A::kMisuse,
       "not with a sysop command 'd.sys'"},
      {"a drop file with --list", {"d.sys", "--list"}, A::kMisuse,
       "not with a sysop command 'd.sys'"},
      {"--limit with --remove", {"--remove", "1", "--limit", "5"}, A::kMisuse,
       "not with a sysop command '--limit'"},
      {"a character set with --list", {"--list", "--utf8"}, A::kMisuse,
       "not with a sysop command '--utf8'"},
      {"--limit not a whole number", {"--limit", "1.5"}, A::kMisuse,
       "not a whole number of minutes '1.5'"},
      {"--limit below zero", {"--limit", "-5"}, A::kMisuse,
       "not a whole number of minutes '-5'"},
      {"--limit past a year", {"--limit", "525601"}, A::kMisuse,
       "more minutes than a year's 525600 '525601'"},
      {"--limit past any number", {"--limit", "99999999999999999999"}, A::kMisuse,
       "more minutes than a year's 525600 '99999999999999999999'"},
      {"--limit twice", {"--limit", "5", "--limit", "0"}, A::kMisuse,
       "given twice '--limit'"},
      {"--limit without minutes", {"d.sys", "--limit"}, A::kMisuse,
       "no value after '--limit'"},
  };
  for (const auto& c : cases) {
    const CommandLine command = Parse(c.arguments);
    // A command that is accepted must also leave `problem` empty, which the next check covers for
    // the rows with "".
    EXPECT_EQ(command.action, c.action) << c.label;
    EXPECT_STREQ(command.problem, c.problem) << c.label;
  }
}

TEST(ParseCommandLine, TakesTheValuesOfTheSysopsOptions) {
  // Row 1 is given twice and the rows are out of order; the set compared below is built from 12, 5
  // and 1 once each. --web after the rows ends up as the folder and not as a row.
  const CommandLine removal = Parse({"--remove", "12", "1", "5", "1", "--web", "w"});
  EXPECT_EQ(removal.action, CommandLine::kRemove);
  RowSet rows;
  for (const int n : {12, 5, 1}) rows.Add(n);
  EXPECT_EQ(removal.removeRows, rows);
  EXPECT_STREQ(removal.webFolder, "w");
  // Six hex digits are a line's id, as --list shows it.
  const CommandLine byId = Parse({"--remove", "3fa2c1", "7", "00AB12"});
  // The two kinds may be mixed: 7 is a row, the six-digit arguments are ids kept in the order
  // given. Capital digits count the same, so 00AB12 gives 0x00ab12.
  EXPECT_EQ(byId.action, CommandLine::kRemove) << byId.problem;
  EXPECT_EQ(byId.removeIds.count, 2);
  EXPECT_EQ(byId.removeIds.ids[0], 0x3fa2c1u);
  EXPECT_EQ(byId.removeIds.ids[1], 0x00ab12u);
  RowSet seven;
  seven.Add(7);
  EXPECT_EQ(byId.removeRows, seven);
  // One digit short, and too large to be a row.
  EXPECT_EQ(Parse({"--remove", "3fa2c"}).action, CommandLine::kMisuse);
  // The right length, but g is no hex digit.
  EXPECT_EQ(Parse({"--remove", "3fa2cg"}).action, CommandLine::kMisuse);

  // --export takes the next argument as its folder, so --list neither starts a second command nor
  // is refused.
  const CommandLine exported = Parse({"--export", "--list"});
  EXPECT_EQ(exported.action, CommandLine::kExport) << exported.problem;
  EXPECT_STREQ(exported.exportFolder, "--list");  // a value, whatever it says

  // Options stand on both sides of the file, and neither value is mistaken for a second drop file.
  // With no flag given, the drop file brings CP437.
  const CommandLine run = Parse({"--limit", "15", "d.sys", "--web", "/srv/w"});
  EXPECT_EQ(run.action, CommandLine::kRun);
  EXPECT_EQ(run.limitMinutes, 15);
  EXPECT_STREQ(run.webFolder, "/srv/w");
  EXPECT_STREQ(run.dropFile, "d.sys");
  EXPECT_EQ(run.charset, Charset::kCp437);
  // 0 is a valid value meaning no limit, not a misuse.
  EXPECT_EQ(Parse({"--limit", "0"}).limitMinutes, 0);
}

TEST(ParseCommandLine, TheUsageNamesEveryOptionAndFitsATerminal) {
  // A plain substring search, so "--help" in the text would satisfy "-h" only if it held that very
  // sequence; the short form has to be named for itself or inside a longer word.
  for (const char* option :
       {"--cp437", "--utf8", "-h", "--help", "--version", "DROPFILE", "--limit",
        "--web", "--list", "--remove", "--export", "--import"}) {
    EXPECT_NE(std::strstr(kUsage, option), nullptr) << option;
  }
  const std::string usage = kUsage;
  // An assertion that ends the test, because the loop below relies on it: with a newline last,
  // each search from inside the text finds one and `end` is never npos.
  ASSERT_EQ(usage.back(), '\n');
  // Goes line by line, each turn starting just past the newline found before, and stops when that
  // is the end of the text.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    // The newline is not counted, so a line may fill 79 columns and still leave the last one of an
    // 80-column terminal free.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
