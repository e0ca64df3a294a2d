// The real program started as Linux boards start a door, the board faked: a
// DOOR32.SYS in a node folder, a pseudo-terminal as Synchronet's Standard I/O
// gives, a socket handed over as its Socket I/O or inetd gives, and the
// command line a sysop sets up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/board_folder.h"
#include "tests/door32_text.h"
#include "tests/pty_session.h"
#include "tests/vterm_screen.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Puts the colours back to the terminal's own.
inline constexpr std::string_view kResetColours = "\x1b[0m";

// --- Telnet, as the caller's client reads it --------------------------------

constexpr char kIac = '\xFF';
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = '\x00';
constexpr char kEcho = '\x01';
constexpr char kSuppressGoAhead = '\x03';

std::string Telnet(char verb, char option) { return {kIac, verb, option}; }

const std::string kOffer =
    Telnet(kWill, kEcho) + Telnet(kWill, kSuppressGoAhead);
const std::string kBinaryOffer =
    kOffer + Telnet(kWill, kBinary) + Telnet(kDo, kBinary);
// What a client that takes every offer answers.
const std::string kClientAgrees = Telnet(kDo, kEcho) +
                                  Telnet(kDo, kSuppressGoAhead) +
                                  Telnet(kDo, kBinary) + Telnet(kWill, kBinary);

struct TelnetStream {
  std::string data;      // the bytes shown, IAC IAC as one 255
  std::string commands;  // every command, one after another
};

TelnetStream ReadTelnet(std::string_view raw) {
  TelnetStream stream;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != kIac) {
      stream.data += raw[i];
    } else if (i + 1 < raw.size() && raw[i + 1] == kIac) {
      stream.data += kIac;
      ++i;
    } else {
      const auto verb =
          static_cast<unsigned char>(i + 1 < raw.size() ? raw[i + 1] : 0);
      // WILL, WONT, DO and DONT name an option; other commands stand alone.
      const std::size_t length =
          verb >= static_cast<unsigned char>(kWill) ? 3 : 2;
      stream.commands += raw.substr(i, length);
      i += length - 1;
    }
  }
  return stream;
}

// --- A board that starts the door -------------------------------------------

// Stands in an argument list for the drop file's path.
inline const std::string kDropFile = "{DROPFILE}";

class BoardRun : public WallRun {
 protected:
  // The drop file the board writes for this caller, in the node's folder.
  std::string WriteDropFile(const std::string& text) {
    node_.Write("door32.sys", text);
    return DropFilePath();
  }
  std::string DropFilePath() const { return node_.File("door32.sys"); }

  SessionOptions Options(Line line, const std::vector<std::string>& arguments,
                         bool captureStderr = false) const {
    SessionOptions options;
    options.line = line;
    options.captureStderr = captureStderr;
    for (const std::string& argument : arguments) {
      options.arguments.push_back(argument == kDropFile ? DropFilePath()
                                                        : argument);
    }
    return options;
  }

  // The stdio a door on an inherited socket must leave alone.
  static void ExpectStdioUnused(PtySession& session) {
    EXPECT_EQ(session.StdinUnread(), PtySession::kStdinBait.size())
        << "read the board's stdin";
    EXPECT_EQ(session.StdoutWritten(), "") << "wrote to the board's stdout";
  }

  BoardFolder node_;
};

// --- The character set ------------------------------------------------------

struct CharsetCase {
  const char* label;
  const char* locale;
  bool dropFile;  // a DOOR32.SYS for standard I/O, named after the flags
  std::vector<std::string> flags;
  bool utf8;  // what the line must then speak
  Entry typed;
  // The drop file's comm type; its handle is -1. Boards write 2 with it for
  // stdio doors too: that is standard I/O all the same.
  std::string commType = "0";

  friend void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.label;
  }
};

const Entry kTypedCp437{"caf\x82", "\xC4\xB3 ok"};
const Entry kTypedUtf8{"caf\xC3\xA9", "\xE2\x94\x80\xE2\x94\x82 ok"};

class CharacterSet : public BoardRun,
                     public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharacterSet, IsCp437WithADropFileAndWhatAFlagSaysOtherwise) {
  const CharsetCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  std::vector<std::string> arguments = c.flags;
  if (c.dropFile) {
    WriteDropFile(Door32Text(c.commType, "-1", "90"));
    arguments.push_back(kDropFile);
  }
  auto session =
      StartAtQuestion(c.locale, Options(Line::kTerminal, arguments, true));
  ASSERT_FALSE(HasFailure());

  const std::string& output = session->output();
  if (c.utf8) {
    VtermScreen screen(true);
    screen.Feed(output);
    EXPECT_EQ(screen.RowText(2), "■ quipwall test board ■");
    EXPECT_EQ(screen.RowText(kFirstWallRow), WallRowText(wall[0]));
    EXPECT_EQ(output.find('\xFE'), std::string::npos)
        << "a PC byte reached a UTF-8 line untranslated";
  } else {
    // A board translates CP437 for each caller: it must get the bytes of
    // the screen file as they stand, and nothing translated before it.
    EXPECT_NE(output.find(ScreenArt()), std::string::npos) << Escaped(output);
    EXPECT_EQ(output.find("\xE2\x96\xA0"), std::string::npos)
        << "UTF-8 sent where CP437 was due";
  }
  EXPECT_EQ(output.find(kIac), std::string::npos)
      << "telnet on a terminal: " << Escaped(output);

  // A PC character typed in the line's own set is stored as CP437.
  AddALine(*session, c.typed.name, c.typed.text);
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  EXPECT_EQ(report.errors, "");
  EXPECT_EQ(board_.ReadSettings(),
            SettingsText(Rolled(wall, kTypedCp437), "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CharacterSet,
    ::testing::Values(CharsetCase{"DropFileUnderAUtf8Locale",
                                  kUtf8Locale,
                                  true,
                                  {},
                                  false,
                                  kTypedCp437},
                      CharsetCase{"DropFileUnderAPlainLocale",
                                  kPlainLocale,
                                  true,
                                  {},
                                  false,
                                  kTypedCp437},
                      CharsetCase{"DropFileOfSocketTypeNamingNone",
                                  kUtf8Locale,
                                  true,
                                  {},
                                  false,
                                  kTypedCp437,
                                  "2"},
                      CharsetCase{"Utf8FlagWithADropFile",
                                  kPlainLocale,
                                  true,
                                  {"--utf8"},
                                  true,
                                  kTypedUtf8},
                      CharsetCase{"Cp437FlagUnderAUtf8Locale",
                                  kUtf8Locale,
                                  false,
                                  {"--cp437"},
                                  false,
                                  kTypedCp437},
                      CharsetCase{"Utf8FlagUnderAPlainLocale",
                                  kPlainLocale,
                                  false,
                                  {"--utf8"},
                                  true,
                                  kTypedUtf8}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Telnet only on a socket ------------------------------------------------

struct TelnetCase {
  const char* label;
  Line line;
  const char* locale;
  std::vector<std::string> arguments;
  const std::string*
      offer;  // sent first, before anything else; none: no telnet

  friend void PrintTo(const TelnetCase& c, std::ostream* os) { *os << c.label; }
};

class TelnetOnSockets : public BoardRun,
                        public ::testing::WithParamInterface<TelnetCase> {};

TEST_P(TelnetOnSockets, OffersEchoAndCharacterModeFirstAndNeverWaits) {
  const TelnetCase& c = GetParam();
  WriteBoard(SampleWall());
  // The drop file's socket goes where line 2 says.
  WriteDropFile(Door32Text("2", "6", "90"));
  SessionOptions options = Options(c.line, c.arguments);
  options.socketFd = 6;
  // The question comes with no answer to the offer sent.
  auto session = StartAtQuestion(c.locale, options);
  ASSERT_FALSE(HasFailure());

  const std::string& output = session->output();
  if (c.offer == nullptr) {
    EXPECT_EQ(output.find(kIac), std::string::npos) << Escaped(output);
  } else {
    EXPECT_EQ(output.substr(0, c.offer->size()), *c.offer) << Escaped(output);
    EXPECT_EQ(ReadTelnet(output).commands, *c.offer)
        << "telnet commands past the offer";
  }
  ASSERT_TRUE(session->Type("n"));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  if (c.line == Line::kInheritedSocket) ExpectStdioUnused(*session);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TelnetOnSockets,
    ::testing::Values(
        TelnetCase{"Terminal", Line::kTerminal, kPlainLocale, {}, nullptr},
        TelnetCase{"Pipe", Line::kPipe, kPlainLocale, {}, nullptr},
        TelnetCase{
            "StdinSocketCp437", Line::kSocket, kPlainLocale, {}, &kBinaryOffer},
        TelnetCase{"StdinSocketUtf8", Line::kSocket, kUtf8Locale, {}, &kOffer},
        TelnetCase{"StdinSocketCp437Flag",
                   Line::kSocket,
                   kUtf8Locale,
                   {"--cp437"},
                   &kBinaryOffer},
        TelnetCase{"DropFileSocket",
                   Line::kInheritedSocket,
                   kUtf8Locale,
                   {kDropFile},
                   &kBinaryOffer},
        TelnetCase{"DropFileSocketUtf8Flag",
                   Line::kInheritedSocket,
                   kPlainLocale,
                   {"--utf8", kDropFile},
                   &kOffer}),
    [](const auto& info) { return std::string(info.param.label); });

// --- A line added over a socket ---------------------------------------------

struct SocketCase {
  const char* label;
  Line line;
  std::string afterName;  // the Enter a client sends
  std::string afterText;

  friend void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.label; }
};

class OverASocket : public BoardRun,
                    public ::testing::WithParamInterface<SocketCase> {};

TEST_P(OverASocket, A255IsSentDoubledAndALineIsAdded) {
  const SocketCase& c = GetParam();
  // CP437 art uses 255 as a blank: in the screen file and in a wall line.
  Wall wall = SampleWall();
  wall[0].text = "blank\xFFhere";
  board_.WriteSettings(SettingsText(wall, "x"));
  board_.WriteScreen(ScreenArt() + "\xFF|\xFF" + kScreenTrailer);
  SessionOptions options = Options(c.line, {});
  if (c.line == Line::kInheritedSocket) {
    options = Options(c.line, {kDropFile});
    options.socketFd = 9;
    WriteDropFile(Door32Text("2", "9", "90", "\r\n"));
  }
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());

  const Entry typed{"telnetter", "via the \x82 socket"};
  AnswerYes(*session, kClientAgrees + "y");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session->Type(typed.name + c.afterName + typed.text + c.afterText));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  if (c.line == Line::kInheritedSocket) ExpectStdioUnused(*session);

  const std::string& raw = report.output;
  EXPECT_NE(raw.find(ScreenArt() + "\xFF\xFF|\xFF\xFF"), std::string::npos)
      << Escaped(raw);
  EXPECT_NE(raw.find(Sgr(kBrightCyan) + "blank\xFF\xFFhere"),
            std::string::npos);
  // No 255 went out alone: past the offer, the client sees no command.
  const TelnetStream stream = ReadTelnet(raw);
  EXPECT_EQ(stream.commands, kBinaryOffer);

  VtermScreen screen(false);
  screen.Feed(BeforeLastClear(stream.data));
  for (int n = 2; n <= 12; ++n) {
    EXPECT_EQ(screen.RowText(kFirstWallRow + n - 2), WallRowText(wall[n - 1]))
        << "entry " << n;
  }
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(wall, typed), "x"));
  EXPECT_TRUE(raw.ends_with(kResetColours));
}

INSTANTIATE_TEST_SUITE_P(
    Enters, OverASocket,
    ::testing::Values(SocketCase{"DropFileCrLfThenCrNul",
                                 Line::kInheritedSocket, "\r\n", "\r\0"s},
                      SocketCase{"DropFileCrNulThenCrLf",
                                 Line::kInheritedSocket, "\r\0"s, "\r\n"},
                      SocketCase{"StdinCrLfThenCrNul", Line::kSocket, "\r\n",
                                 "\r\0"s}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Drop files the door cannot serve ---------------------------------------

struct BadDropCase {
  const char* label;
  std::string text;  // the drop file; empty with `missing` or `folder`
  bool missing;
  bool folder;
  std::string message;  // after "quipwall: PATH: "

  friend void PrintTo(const BadDropCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class BadDropFile : public BoardRun,
                    public ::testing::WithParamInterface<BadDropCase> {};

TEST_P(BadDropFile, IsNamedInOneLineOnStderrAndNothingElseHappens) {
  const BadDropCase& c = GetParam();
  WriteBoard(SampleWall());
  const std::string before = board_.ReadSettings();
  if (c.folder) {
    ASSERT_EQ(mkdir(DropFilePath().c_str(), 0755), 0);
  } else if (!c.missing) {
    WriteDropFile(c.text);
  }
  auto session =
      Start(kUtf8Locale, Options(Line::kTerminal, {kDropFile}, true));
  ASSERT_TRUE(session->started());
  const ExitReport report = session->Wait(kRunTimeout);

  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.errors,
            "quipwall: " + DropFilePath() + ": " + c.message + "\n");
  EXPECT_EQ(report.output, "") << "sent to the caller";
  EXPECT_TRUE(session->TerminalIsCooked());
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

const std::string kServed =
    "the door runs on standard I/O (0) or a telnet socket (2)";

INSTANTIATE_TEST_SUITE_P(
    Files, BadDropFile,
    ::testing::Values(
        BadDropCase{"Missing", "", true, false,
                    "cannot read it: No such file or directory"},
        BadDropCase{"AFolder", "", false, true, "not a file"},
        BadDropCase{"Empty", "", false, false,
                    "0 lines where a DOOR32.SYS has 11"},
        BadDropCase{"ADoorSysInstead", "COM0:\n115200\n8\n1\n", false, false,
                    "4 lines where a DOOR32.SYS has 11"},
        BadDropCase{"TooLong", std::string(5000, '0'), false, false,
                    "longer than a DOOR32.SYS, over 4096 bytes"},
        BadDropCase{"ATwelfthLine", Door32Text("0", "0", "9") + "more\n", false,
                    false, "line 12 is not blank: a DOOR32.SYS has 11 lines"},
        BadDropCase{"CommTypeNotANumber", Door32Text("local", "0", "9"), false,
                    false, "line 1 (comm type) is not a whole number"},
        BadDropCase{"MinutesNotANumber", Door32Text("0", "0", "lots"), false,
                    false, "line 9 (minutes left) is not a whole number"},
        BadDropCase{"NegativeMinutes", Door32Text("0", "0", "-3"), false, false,
                    "line 9 (minutes left) is -3"},
        BadDropCase{"Serial", Door32Text("1", "2", "9"), false, false,
                    "comm type 1 (a serial line) is not served: " + kServed},
        BadDropCase{"UnknownCommType", Door32Text("5", "2", "9"), false, false,
                    "comm type 5 is unknown: " + kServed},
        BadDropCase{"SocketNotInherited", Door32Text("2", "250", "9"), false,
                    false,
                    "comm type 2, but socket handle 250 on line 2 is not open "
                    "in the door"},
        // Stdin here is the pseudo-terminal.
        BadDropCase{"HandleNotASocket", Door32Text("2", "0", "9"), false, false,
                    "comm type 2, but handle 0 on line 2 is not a socket"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The command line -------------------------------------------------------

struct CommandCase {
  const char* label;
  std::vector<std::string> arguments;
  int code;
  std::string output;  // how stdout starts
  std::string errors;  // the whole of stderr

  friend void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class CommandLineRun : public BoardRun,
                       public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineRun, AnswersOnTheRightStreamWithTheRightStatus) {
  const CommandCase& c = GetParam();
  WriteBoard(SampleWall());
  const std::string before = board_.ReadSettings();
  auto session = Start(kUtf8Locale, Options(Line::kPipe, c.arguments, true));
  ASSERT_TRUE(session->started());
  session->CloseInput();
  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.code, c.code);
  // Each answer goes to one stream only.
  EXPECT_EQ(report.output.substr(0, c.output.size()), c.output);
  EXPECT_EQ(report.output.empty(), c.output.empty()) << report.output;
  EXPECT_EQ(report.errors, c.errors);
  EXPECT_EQ(board_.ReadSettings(), before);
}

// A wrong command line: the fault in one line, and where to read more.
std::string Misused(const std::string& fault) {
  return "quipwall: " + fault + "\nTry 'quipwall --help' for more information.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRun,
    ::testing::Values(
        CommandCase{"Help",
                    {"--help"},
                    0,
                    "Usage: quipwall [--cp437 | --utf8] [--limit MINUTES] "
                    "[--web DIR]\n",
                    ""},
        CommandCase{"ShortHelp", {"-h"}, 0, "Usage: quipwall ", ""},
        CommandCase{"Version", {"--version"}, 0, "quipwall ", ""},
        CommandCase{"HelpWithADropFile",
                    {"--help", "d.sys"},
                    2,
                    "",
                    Misused("not with --help 'd.sys'")},
        CommandCase{"VersionWithACommand",
                    {"--list", "--version"},
                    2,
                    "",
                    Misused("not with --version '--list'")},
        CommandCase{"UnknownOption",
                    {"--node=3"},
                    2,
                    "",
                    Misused("unknown option '--node=3'")},
        CommandCase{"TwoFiles",
                    {"a.sys", "b.sys"},
                    2,
                    "",
                    Misused("a second drop file 'b.sys'")},
        CommandCase{"BothSets",
                    {"--utf8", "--cp437"},
                    2,
                    "",
                    Misused("a second character set '--cp437'")},
        CommandCase{"RowOutsideTheWall",
                    {"--remove", "13"},
                    2,
                    "",
                    Misused("not a row from 1 to 12 '13'")},
        CommandCase{"LimitNotAWholeNumber",
                    {"--limit", "1.5", "d.sys"},
                    2,
                    "",
                    Misused("not a whole number of minutes '1.5'")},
        CommandCase{"LimitPastAYear",
                    {"--limit", "525601", "d.sys"},
                    2,
                    "",
                    Misused("more minutes than a year's 525600 '525601'")}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The colours given back -------------------------------------------------

struct EndingCase {
  const char* label;
  std::string keys;  // at the question; none: the caller hangs up there
  std::string line;  // typed once the name field is up, after a yes
  bool reset;        // "\e[0m" is the last thing sent

  friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.label; }
};

class ColoursAtTheEnd : public BoardRun,
                        public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ColoursAtTheEnd, AreResetAfterTheClosingScreenButNotAfterAHangUp) {
  const EndingCase& c = GetParam();
  WriteBoard(SampleWall());
  WriteDropFile(Door32Text("0", "0", "90"));
  auto session =
      StartAtQuestion(kUtf8Locale, Options(Line::kTerminal, {kDropFile}));
  ASSERT_FALSE(HasFailure());
  const std::size_t asked = session->output().size();
  if (c.keys.empty()) {
    session->Signal(SIGHUP);
  } else if (!c.line.empty()) {
    AnswerYes(*session, c.keys);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(session->Type(c.line));
  } else {
    ASSERT_TRUE(session->Type(c.keys));
  }
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  const std::string_view after = std::string_view(report.output).substr(asked);
  if (!c.reset) {
    EXPECT_EQ(after.find(kResetColours), std::string::npos) << Escaped(after);
    return;
  }
  // Right after the closing screen's last text, in black, and nothing
  // after it; what the caller sees stays as it was.
  ASSERT_TRUE(after.ends_with(kResetColours)) << Escaped(after);
  const std::string_view closing = BeforeLastClear(after);
  const std::string_view last = after.substr(closing.size());
  EXPECT_EQ(last.find(kResetColours), last.size() - kResetColours.size());
  EXPECT_LT(last.rfind(Sgr(kBlack)), last.size() - kResetColours.size());
  VtermScreen drawn(false);
  drawn.Feed(
      report.output.substr(0, report.output.size() - kResetColours.size()));
  VtermScreen shown(false);
  shown.Feed(report.output);
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    EXPECT_EQ(shown.VisibleRowText(row), drawn.VisibleRowText(row)) << row;
  }
  EXPECT_FALSE(shown.AnythingVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ColoursAtTheEnd,
    ::testing::Values(EndingCase{"AnsweredNo", "n", "", true},
                      EndingCase{"AddedALine", "y", "bob\rhello\r", true},
                      EndingCase{"HungUpAtTheQuestion", "", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The caller's time left -------------------------------------------------

// The drop file's least time, a minute, and room past it for a loaded
// machine; still within the suite's own limit for a test.
inline constexpr auto kOneMinute = std::chrono::minutes(1);
inline constexpr auto kMinuteRunTimeout = std::chrono::seconds(110);

TEST_F(BoardRun, AMinuteLeftEndsTheRunAfterAMinuteWithTheColoursGivenBack) {
  WriteBoard(SampleWall());
  const std::string before = board_.ReadSettings();
  WriteDropFile(Door32Text("0", "-1", "1"));
  auto session =
      StartAtQuestion(kUtf8Locale, Options(Line::kTerminal, {kDropFile}));
  ASSERT_FALSE(HasFailure());
  // The caller is still typing a name when the time runs out.
  AnswerYes(*session);
  ASSERT_FALSE(HasFailure());
  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type("bo"));
  ASSERT_TRUE(session->WaitForOutput("bo", kShowTimeout, asked))
      << Escaped(session->output());
  const std::size_t typed = session->output().size();

  const ExitReport report = session->Wait(kMinuteRunTimeout);
  ExpectCleanExit(report);
  // The run started after the test's clock did, so no less than this.
  EXPECT_GE(report.elapsed, kOneMinute - 500ms);
  // The caller is still on line: nothing more of the wall, but the board's
  // next screen must not inherit its colours.
  EXPECT_EQ(report.output.substr(typed), kResetColours)
      << "sent after the time ran out";
  EXPECT_TRUE(session->TerminalIsCooked());
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

}  // namespace
