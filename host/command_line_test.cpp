/*
 * Checks how ParseCommandLine turns an argument list into an action, a character set and a drop
 * file, and that the fixed usage and version texts keep their shape. The first test runs a table
 * of argument lists through the parser; the second reads the texts alone and parses nothing.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ParseCommandLine, ChoosesTheCharacterSetAndTheDropFile) {
  using A = CommandLine::Action;
  const struct {
    const char* label;
    std::vector<const char*> arguments;
    A action;
    Charset charset;
    const char* dropFile;  // nullptr: none
    // Compared in every case, so a run, help or version must leave it an empty string, not null.
    const char* problem;   // for a misuse
  } cases[] = {
      {"nothing: the locale decides", {}, A::kRun, Charset::kLocale, nullptr, ""},
      {"a drop file speaks CP437", {"door32.sys"}, A::kRun, Charset::kCp437,
       "door32.sys", ""},
      {"--utf8 over a drop file", {"--utf8", "/n/1/DOOR32.SYS"}, A::kRun,
       Charset::kUtf8, "/n/1/DOOR32.SYS", ""},
      {"a flag after the file", {"d.sys", "--utf8"}, A::kRun, Charset::kUtf8,
       "d.sys", ""},
      {"--cp437 alone", {"--cp437"}, A::kRun, Charset::kCp437, nullptr, ""},
      {"--utf8 alone", {"--utf8"}, A::kRun, Charset::kUtf8, nullptr, ""},
      {"a flag twice", {"--utf8", "--utf8"}, A::kRun, Charset::kUtf8, nullptr,
       ""},
      {"-- lets a file look like an option", {"--", "--utf8"}, A::kRun,
       Charset::kCp437, "--utf8", ""},
      {"a lone dash is a file name", {"-"}, A::kRun, Charset::kCp437, "-", ""},
      {"--help", {"--help"}, A::kHelp, Charset::kLocale, nullptr, ""},
      {"--help wins over what follows", {"--help", "--bogus"}, A::kHelp,
       Charset::kLocale, nullptr, ""},
      {"--version", {"d.sys", "--version"}, A::kVersion, Charset::kLocale,
       nullptr, ""},
      {"unknown long option", {"--cp850"}, A::kMisuse, Charset::kLocale,
       nullptr, "unknown option '--cp850'"},
      {"unknown short option", {"d.sys", "-h"}, A::kMisuse, Charset::kLocale,
       nullptr, "unknown option '-h'"},
      {"an option cut short", {"--utf"}, A::kMisuse, Charset::kLocale, nullptr,
       "unknown option '--utf'"},
      {"both sets", {"--cp437", "--utf8"}, A::kMisuse, Charset::kLocale,
       nullptr, "a second character set '--utf8'"},
      {"a second file", {"a.sys", "b.sys"}, A::kMisuse, Charset::kLocale,
       nullptr, "a second drop file 'b.sys'"},
      {"an empty file name", {""}, A::kMisuse, Charset::kLocale, nullptr,
       "an empty drop file name ''"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"quipwall"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // As in main, a null pointer follows the last argument, and the count passed below leaves it
    // out: {"d.sys", "--utf8"} gives four entries and a count of 3.
    argv.push_back(nullptr);
    const CommandLine command =
        ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    EXPECT_EQ(command.action, c.action) << c.label;
    EXPECT_STREQ(command.problem, c.problem) << c.label;
    // For help, version and misuse the set and file in the table are only fillers and go
    // unchecked.
    if (c.action != A::kRun) continue;
    EXPECT_EQ(command.charset, c.charset) << c.label;
    // EXPECT_STREQ takes two null pointers as equal, and null as different from "", so "no drop
    // file" is told from an empty name.
    EXPECT_STREQ(command.dropFile, c.dropFile) << c.label;
  }
}

TEST(ParseCommandLine, TheUsageNamesEveryOptionAndFitsATerminal) {
  for (const char* option : {"--cp437", "--utf8", "--help", "--version",
                             "DROPFILE"}) {
    EXPECT_NE(std::strstr(kUsage, option), nullptr) << option;
  }
  const std::string usage = kUsage;
  // Must stop the test here: without a final newline the last find would give npos, end + 1 would
  // wrap to 0 and the loop would never end.
  ASSERT_EQ(usage.back(), '\n');
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    // Counts bytes without the newline, so a line of 79 passes and one of 80 fails.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(std::string(kVersionText).rfind("quipwall ", 0), 0u);
}

}  // namespace
