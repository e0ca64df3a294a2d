#include "board/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

CommandLine Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quipwall");
  const int argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return ParseCommandLine(argc, arguments.data());
}

TEST(ParseCommandLine, ChoosesTheCharacterSetAndTheDropFile) {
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
    EXPECT_STREQ(command.dropFile, c.dropFile) << c.label;
    EXPECT_STREQ(command.problem, "") << c.label;
  }
}

TEST(ParseCommandLine, AnswersHelpVersionAndMisuseInsteadOfARun) {
  using A = CommandLine::Action;
  const struct {
    const char* label;
    std::vector<const char*> arguments;
    A action;
    const char* problem;
  } cases[] = {
      {"--help", {"--help"}, A::kHelp, ""},
      {"--help before a misuse", {"--help", "--bogus"}, A::kHelp, ""},
      {"--version after a file", {"d.sys", "--version"}, A::kVersion, ""},
      {"unknown long option", {"--cp850"}, A::kMisuse,
       "unknown option '--cp850'"},
      {"unknown short option", {"d.sys", "-h"}, A::kMisuse,
       "unknown option '-h'"},
      {"an option cut short", {"--utf"}, A::kMisuse, "unknown option '--utf'"},
      {"both sets", {"--cp437", "--utf8"}, A::kMisuse,
       "a second character set '--utf8'"},
      {"a second file", {"a.sys", "b.sys"}, A::kMisuse,
       "a second drop file 'b.sys'"},
      {"an empty file name", {""}, A::kMisuse, "an empty drop file name ''"},
  };
  for (const auto& c : cases) {
    const CommandLine command = Parse(c.arguments);
    EXPECT_EQ(command.action, c.action) << c.label;
    EXPECT_STREQ(command.problem, c.problem) << c.label;
  }
}

TEST(ParseCommandLine, TheUsageNamesEveryOptionAndFitsATerminal) {
  for (const char* option :
       {"--cp437", "--utf8", "--help", "--version", "DROPFILE"}) {
    EXPECT_NE(std::strstr(kUsage, option), nullptr) << option;
  }
  const std::string usage = kUsage;
  ASSERT_EQ(usage.back(), '\n');
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
