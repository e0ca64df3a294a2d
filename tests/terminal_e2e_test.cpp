// The real program, run as a caller meets it: in a board folder of its own,
// under a pseudo-terminal (or on plain pipes, as a board's socket), with its
// output drawn by a terminal emulator and its settings file read back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/board_folder.h"
#include "tests/pty_session.h"
#include "tests/vterm_screen.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// --- The wall and its question ----------------------------------------------

struct Charset {
  const char* label;
  const char* locale;
  bool utf8;

  friend void PrintTo(const Charset& c, std::ostream* os) { *os << c.label; }
};

class WallScreen : public WallRun,
                   public ::testing::WithParamInterface<Charset> {};

TEST_P(WallScreen, ShowsTheTwelveEntriesAndTheQuestionOverTheScreenFile) {
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(GetParam().locale);
  ASSERT_FALSE(HasFailure());
  VtermScreen screen(GetParam().utf8);
  screen.Feed(session->output());

  for (int n = 1; n <= 12; ++n) {
    const int row = kFirstWallRow + n - 1;
    const Entry& entry = wall[n - 1];
    EXPECT_EQ(screen.RowText(row), WallRowText(entry)) << "entry " << n;
    ExpectColours(screen, NameColumn(entry.name), kNameEnd, row, kCyan);
    ExpectColours(screen, kTextColumn,
                  kTextColumn + static_cast<int>(entry.text.size()) - 1, row,
                  kBrightCyan);
  }
  // The twelve-character name fills the name field and no more.
  EXPECT_EQ(screen.At(21, 11).text, "a");
  EXPECT_EQ(screen.At(20, 11).text, std::string(1, kFill));
  EXPECT_EQ(screen.At(20, 11).colour, kBlue);

  EXPECT_EQ(screen.RowText(kQuestionRow), QuestionRowText(""));
  ExpectColours(screen, kQuestionColumn,
                kQuestionColumn + static_cast<int>(kQuestion.size()) - 2,
                kQuestionRow, kDarkGrey);
  // The answer is echoed right after the question.
  EXPECT_EQ(screen.CursorRow(), kQuestionRow);
  EXPECT_EQ(screen.CursorColumn(),
            kQuestionColumn + static_cast<int>(kQuestion.size()));

  const std::string& output = session->output();
  EXPECT_EQ(output.find("SAUCE00"), std::string::npos)
      << "the screen file is shown past its end-of-file mark";
  if (GetParam().utf8) {
    EXPECT_EQ(screen.RowText(1), "┌────────────────────┐");
    EXPECT_EQ(screen.RowText(2), "■ quipwall test board ■");
    EXPECT_EQ(output.find('\xFE'), std::string::npos)
        << "a PC byte reached a UTF-8 terminal untranslated";
  } else {
    // The bytes reach a PC terminal as they stand in the screen file.
    EXPECT_NE(output.find(ScreenArt()), std::string::npos) << Escaped(output);
    EXPECT_NE(output.find('\xFE'), std::string::npos);
    EXPECT_EQ(output.find("\xE2\x96\xA0"), std::string::npos)
        << "UTF-8 sent to a terminal that is not UTF-8";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, WallScreen,
    ::testing::Values(Charset{"Utf8", kUtf8Locale, true},
                      Charset{"Cp437", kPlainLocale, false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Answering no
// -------------------------------------------------------------

struct NoCase {
  const char* label;
  std::string keys;         // what the caller types at the question
  std::string scrolldelay;  // sets the pace of the closing screen
  double pauseMs;           // one pause at that setting

  friend void PrintTo(const NoCase& c, std::ostream* os) { *os << c.label; }
};

class AnswerNo : public WallRun,
                 public ::testing::WithParamInterface<NoCase> {};

TEST_P(AnswerNo, EndsThroughTheClosingScreenAndLeavesTheWallAsItWas) {
  const NoCase& c = GetParam();
  WriteBoard(SampleWall(), c.scrolldelay);
  const std::string before = board_.ReadSettings();
  auto session = StartAtQuestion(kUtf8Locale);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session->Type(c.keys));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  VtermScreen beforeClosing(true);
  beforeClosing.Feed(BeforeLastClear(report.output));
  EXPECT_EQ(beforeClosing.RowText(kQuestionRow), QuestionRowText("No"));
  EXPECT_EQ(beforeClosing.RowText(kInputRow), WallRowText(SampleWall()[11]))
      << "the wall must not move on a no";

  // Just before the cover text goes over the credit line, the title and
  // the credit line stand in white.
  const std::size_t closing = BeforeLastClear(report.output).size();
  const std::size_t cover = report.output.find(kCoverText, closing);
  ASSERT_NE(cover, std::string::npos) << Escaped(report.output);
  VtermScreen shown(true);
  shown.Feed(std::string_view(report.output).substr(0, cover));
  EXPECT_EQ(shown.At(3, 1).colour, kWhite);
  ASSERT_GT(shown.VisibleRowText(1).size(), 2u);
  const std::string title = shown.VisibleRowText(1).substr(2);
  EXPECT_NE(shown.VisibleRowText(3), "");

  VtermScreen after(true);
  after.Feed(report.output);
  EXPECT_FALSE(after.AnythingVisible());
  EXPECT_EQ(after.RowText(1), "■ " + title);
  EXPECT_EQ(after.RowText(3), "■ " + std::string(kCoverText));

  // Four pauses for each character of the title, six more. The pauses keep
  // to a schedule, so the run cannot be quicker; a busy machine may make it
  // slower, but not by the factor a pause of the wrong unit would.
  const double expectedMs =
      (4.0 * static_cast<double>(title.size()) + 6.0) * c.pauseMs;
  EXPECT_GE(static_cast<double>(report.elapsed.count()), 0.9 * expectedMs);
  EXPECT_LE(static_cast<double>(report.elapsed.count()),
            3.0 * expectedMs + 5000);

  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerNo,
    ::testing::Values(NoCase{"LowerCase", "n", "x", 5.25},
                      NoCase{"UpperCaseAtTheDefaultPace", "N", "", 17.5},
                      NoCase{"AfterKeysThatAreNoAnswer", "q \x1b[A\x1bOPn", "x",
                             5.25}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Adding a line
// ------------------------------------------------------------

struct AddCase {
  const char* label;
  Line line;
  std::string answer;
  std::string name;  // typed, without the Enter
  std::string text;
  Entry stored;

  friend void PrintTo(const AddCase& c, std::ostream* os) { *os << c.label; }
};

class AddLine : public WallRun,
                public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddLine, MovesTheWallUpTakesTheLineAndSavesTheRolledWall) {
  const AddCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(kUtf8Locale, c.line);
  ASSERT_FALSE(HasFailure());

  // Each field echoes in brown as it is typed.
  AnswerYes(*session, c.answer);
  ASSERT_FALSE(HasFailure());
  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type(c.name));
  if (!c.name.empty()) {
    ASSERT_TRUE(
        session->WaitForOutput(c.name, kShowTimeout, asked))
        << Escaped(session->output());
    VtermScreen typing(true);
    typing.Feed(session->output());
    EXPECT_EQ(typing.Text(21, 20 + static_cast<int>(c.name.size()), kInputRow),
              c.name);
    ExpectColours(typing, 21, 20 + static_cast<int>(c.name.size()), kInputRow,
                  kBrown);
  }
  ASSERT_TRUE(session->Type("\r" + c.text));
  const std::size_t named = session->output().size();
  if (!c.text.empty()) {
    ASSERT_TRUE(
        session->WaitForOutput(Sgr(kBrown) + c.text, kShowTimeout, named))
        << Escaped(session->output());
    VtermScreen typing(true);
    typing.Feed(session->output());
    ExpectColours(typing, kTextColumn,
                  kTextColumn + static_cast<int>(c.text.size()) - 1, kInputRow,
                  kBrown);
  }
  ASSERT_TRUE(session->Type("\r"));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  EXPECT_NE(report.output.find(std::string(kQuestion) + "Yes"),
            std::string::npos)
      << "the answer is echoed after the question";
  VtermScreen screen(true);
  screen.Feed(BeforeLastClear(report.output));
  // The wall is drawn anew for the new line; the question is gone.
  EXPECT_EQ(screen.RowText(kQuestionRow), "");
  for (int n = 2; n <= 12; ++n) {
    EXPECT_EQ(screen.RowText(kFirstWallRow + n - 2), WallRowText(wall[n - 1]))
        << "entry " << n;
  }
  const std::string& name = c.stored.name;
  const std::string& text = c.stored.text;
  EXPECT_EQ(screen.VisibleRowText(kInputRow), RowImage()
                                                  .Fill(1, kFillWidth, kFill)
                                                  .Blank(21, kNameEnd)
                                                  .Blank(kTextColumn, kTextEnd)
                                                  .Put(NameColumn(name), name)
                                                  .Put(kTextColumn, text)
                                                  .Text());
  ExpectColours(screen, NameColumn(name), kNameEnd, kInputRow, kCyan);
  ExpectColours(screen, kTextColumn,
                kTextColumn + static_cast<int>(text.size()) - 1, kInputRow,
                kBrightCyan);

  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(wall, c.stored), "x"));
  EXPECT_EQ(board_.Names(), BoardFiles())
      << "a save leaves nothing else behind";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AddLine,
    ::testing::Values(
        AddCase{"Typed",
                Line::kTerminal,
                "y",
                "newbie",
                "hello from the test",
                {"newbie", "hello from the test"}},
        AddCase{"EnterAtBothFields",
                Line::kTerminal,
                "Y",
                "",
                "",
                {std::string(kDefaultName), std::string(kDefaultText)}},
        AddCase{"EnterAnswersYesAndFieldsFull",
                Line::kTerminal,
                "\r",
                "elevenchars",
                "a full thirty-five character text!!",
                {"elevenchars", "a full thirty-five character text!!"}},
        AddCase{"PercentSignsStayAsTyped",
                Line::kTerminal,
                "y",
                "pct%s",
                "100%s %d%% %n",
                {"pct%s", "100%s %d%% %n"}},
        AddCase{"OnAPipe",
                Line::kPipe,
                "y",
                "piper",
                "from a socket door",
                {"piper", "from a socket door"}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Keys typed ahead of the name field ---------------------------------------

struct BurstCase {
  const char* label;
  std::string burst;  // the answer and what came with it, in one write
  std::string rest;   // the rest of a key the burst cut, sent with the name

  friend void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.label; }
};

class TypeAhead : public WallRun,
                  public ::testing::WithParamInterface<BurstCase> {};

TEST_P(TypeAhead, KeysSentWithTheAnswerDoNotFillTheNameField) {
  // A caller's habit, and what a line-mode client sends: the answer and its
  // Enter, or the whole word, in one burst. A key whose first bytes came
  // with it is dropped whole, though the rest comes with the name.
  const BurstCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(kUtf8Locale);
  ASSERT_FALSE(HasFailure());
  const Entry line{"reader", "typed once the field was there"};
  AddALine(*session, c.rest + line.name, line.text, c.burst);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(wall, line), "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, TypeAhead,
    ::testing::Values(BurstCase{"YAndEnter", "y\r", ""},
                      BurstCase{"YesAndEnter", "yes\r", ""},
                      BurstCase{"YAndCrLf", "Y\r\n", ""},
                      BurstCase{"CrLfCutAfterTheCr", "y\r", "\n"},
                      BurstCase{"ArrowCutAfterItsBracket", "y\x1b[", "A"},
                      BurstCase{"CharacterCutAfterItsFirstByte", "y\xC3", "\xA9"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Keys a board left on the line --------------------------------------------

struct LeftoverCase {
  const char* label;
  Line line;
  std::string keys;  // waiting when the door starts

  friend void PrintTo(const LeftoverCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class LeftoverKeys : public WallRun,
                     public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverKeys, DoNotAnswerTheQuestion) {
  // What is left of the Enter that chose the door (its LF, or its NUL) would
  // be an Enter, which answers yes.
  const LeftoverCase& c = GetParam();
  WriteBoard(SampleWall());
  const std::string before = board_.ReadSettings();
  SessionOptions options;
  options.line = c.line;
  options.waiting = c.keys;
  auto session = StartAtQuestion(kUtf8Locale, options);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session->Type("n"));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  VtermScreen screen(true);
  screen.Feed(BeforeLastClear(report.output));
  EXPECT_EQ(screen.RowText(kQuestionRow), QuestionRowText("No"));
  EXPECT_EQ(board_.ReadSettings(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LeftoverKeys,
    ::testing::Values(LeftoverCase{"LfOnAPipe", Line::kPipe, "\n"},
                      LeftoverCase{"CrNulOnATerminal", Line::kTerminal, "\r\0"s},
                      LeftoverCase{"LfOnASocket", Line::kSocket, "\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- What the editing keys leave in the saved line --------------------------

struct EditCase {
  const char* label;
  const char* locale;
  std::string name;  // the keys typed into each field, without the Enter
  std::string text;
  Entry stored;  // as it lands in the settings file, in CP437
  Entry shown;   // as the caller's terminal receives it

  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }
};

class EditingKeys : public WallRun,
                    public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditingKeys, LeaveOnlyWhatTheCallerMeantInTheSavedLine) {
  const EditCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(c.locale);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, c.name, c.text);
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(wall, c.stored), "x"));

  // The line is redrawn as the caller's terminal takes it.
  EXPECT_NE(report.output.find(Sgr(kBrightCyan) + c.shown.text),
            std::string::npos)
      << Escaped(report.output);
  if (std::string_view(c.locale) != kUtf8Locale) return;
  // Nothing of the keys' own bytes stays visible on the input row either.
  VtermScreen screen(true);
  screen.Feed(BeforeLastClear(report.output));
  EXPECT_EQ(screen.VisibleRowText(kInputRow),
            RowImage()
                .Fill(1, kFillWidth, kFill)
                .Blank(21, kNameEnd)
                .Blank(kTextColumn, kTextEnd)
                .Put(NameColumn(c.stored.name), c.shown.name)
                .Put(kTextColumn, c.shown.text)
                .Text());
}

EditCase Plain(const char* label, std::string name, std::string text,
               const Entry& stored) {
  return {label, kUtf8Locale, std::move(name), std::move(text), stored, stored};
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditingKeys,
    ::testing::Values(
        Plain("BackspaceAsDelete", "bobx\x7f", "hi\x7f\x7fok", {"bob", "ok"}),
        Plain("BackspaceAsControlH", "bo\x08\x08zed", "okk\x08", {"zed", "ok"}),
        Plain("BackspaceOnAnEmptyField", "\x7f\x08", "\x7f",
              {std::string(kDefaultName), std::string(kDefaultText)}),
        Plain("ArrowKeys", "\x1b[Ab\x1b[Do\x1b[Cb", "\x1b[Bok\x1b[D",
              {"bob", "ok"}),
        Plain("FunctionAndEditingKeys", "\x1bOPbob\x1bOQ", "\x1b[3~ok\x1b[15~",
              {"bob", "ok"}),
        Plain("PastTheLimit", "abcdefghijklmnop",
              "0123456789012345678901234567890123456789",
              {"abcdefghijk", "01234567890123456789012345678901234"}),
        Plain("BackspaceAfterThePastTheLimit", "abcdefghijkl\x7f", "ok",
              {"abcdefghij", "ok"}),
        // IAC IAC is the byte 255, which is no character.
        Plain("TelnetCommands",
              "\xff\xfb\x01"
              "bob\xff\xfd\x03",
              "o\xff\xff"
              "k",
              {"bob", "ok"}),
        EditCase{"Utf8TypedIntoCp437",
                 kUtf8Locale,
                 "caf\xc3\xa9",
                 "na\xc3\xafve \xe2\x94\x80 ok",
                 {"caf\x82", "na\x8bve \xc4 ok"},
                 {"café", "naïve ─ ok"}},
        EditCase{"PcBytesOnAPcTerminal",
                 kPlainLocale,
                 "caf\x82",
                 "\xc4\xb3 ok",
                 {"caf\x82", "\xc4\xb3 ok"},
                 {"caf\x82", "\xc4\xb3 ok"}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Hanging up
// ---------------------------------------------------------------

enum class Drop { kCloseLine, kSighup, kEndOfInput };

struct HangUpCase {
  const char* label;
  Line line;
  Drop drop;
  bool addsALine;     // answered yes first
  std::string typed;  // what the caller got to type
  std::string echo;   // its echo, seen before the line drops

  friend void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.label; }
};

class HangUp : public WallRun,
               public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUp, EndsTheRunAtOnceAndSavesNothing) {
  const HangUpCase& c = GetParam();
  WriteBoard(SampleWall());
  const std::string before = board_.ReadSettings();
  auto session = StartAtQuestion(kUtf8Locale, c.line);
  if (c.addsALine) AnswerYes(*session);
  ASSERT_FALSE(HasFailure());
  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type(c.typed));
  ASSERT_TRUE(session->WaitForOutput(c.echo, kShowTimeout, asked))
      << Escaped(session->output());

  const std::size_t dropped = session->output().size();
  const auto droppedAt = PtySession::Clock::now();
  switch (c.drop) {
    case Drop::kCloseLine:
      session->HangUp();
      break;
    case Drop::kSighup:
      session->Signal(SIGHUP);
      break;
    case Drop::kEndOfInput:
      session->CloseInput();
      break;
  }
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  EXPECT_LT(PtySession::Clock::now() - droppedAt, kPromptly);
  EXPECT_EQ(report.output.find(kClearScreen, dropped), std::string::npos)
      << "drew on after the hang-up: "
      << Escaped(report.output.substr(dropped));

  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HangUp,
    ::testing::Values(
        HangUpCase{"LineClosedWhileTypingTheName", Line::kTerminal,
                   Drop::kCloseLine, true, "bo", "bo"},
        HangUpCase{"SighupWhileTypingTheName", Line::kTerminal, Drop::kSighup,
                   true, "bo", "bo"},
        HangUpCase{"LineClosedWhileTypingTheText", Line::kTerminal,
                   Drop::kCloseLine, true, "bob\rhel", "hel"},
        HangUpCase{"EndOfInputWhileTypingTheText", Line::kPipe,
                   Drop::kEndOfInput, true, "bob\rhel", "hel"},
        HangUpCase{"SighupAtTheQuestion", Line::kTerminal, Drop::kSighup, false,
                   "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Input that has ended before the run begins
// -------------------------------

class EndOfInputFromTheStart : public WallRun,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(EndOfInputFromTheStart, EndsPromptlyWithoutSpinningOrWriting) {
  const bool boardHasFiles = GetParam();
  if (boardHasFiles) WriteBoard(SampleWall());
  const std::vector<std::string> files = board_.Names();
  const std::string before = board_.ReadSettings();

  auto session = Start(kUtf8Locale, Line::kPipe);
  ASSERT_TRUE(session->started());
  session->CloseInput();
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  EXPECT_LT(report.elapsed, kPromptly);
  EXPECT_LT(report.cpu, 1s) << "spun while waiting for a key";

  // The wall was drawn on the pipe as on a terminal, and nothing after it.
  EXPECT_NE(report.output.find(kQuestion), std::string::npos)
      << Escaped(report.output);
  EXPECT_EQ(report.output.find(kClearScreen), report.output.rfind(kClearScreen))
      << "the closing screen ran for nobody";

  EXPECT_EQ(board_.Names(), files);
  EXPECT_EQ(board_.ReadSettings(), before);
}

INSTANTIATE_TEST_SUITE_P(Boards, EndOfInputFromTheStart, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "WithItsFiles"
                                                         : "EmptyFolder");
                         });

// --- The terminal given back
// ----------------------------------------------------

struct EndCase {
  const char* label;
  std::string keys;  // typed at the question, if anything
  int signal;        // sent instead, if not zero
  // After the signal: ESC [0m is all that is sent, since the caller may
  // still be there; else nothing.
  bool reset = false;

  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }
};

class TerminalModes : public WallRun,
                      public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalModes, RawForTheRunAndGivenBackHoweverItEnds) {
  const EndCase& c = GetParam();
  WriteBoard(SampleWall());
  auto session = StartAtQuestion(kUtf8Locale);
  ASSERT_FALSE(HasFailure());
  EXPECT_FALSE(session->TerminalIsCooked()) << "keys would wait for Enter";

  const std::size_t asked = session->output().size();
  if (c.signal != 0) {
    session->Signal(c.signal);
  } else {
    ASSERT_TRUE(session->Type(c.keys));
  }
  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.finished);
  if (c.signal != 0 && c.signal != SIGHUP) {
    EXPECT_EQ(report.signal, c.signal) << "exit code " << report.code;
  } else {
    ExpectCleanExit(report);  // a hang-up is a caller leaving, no fault
  }
  EXPECT_TRUE(session->TerminalIsCooked()) << "the terminal was left raw";
  if (c.signal == 0) return;  // the closing screen, seen elsewhere
  const std::string sent = report.output.substr(asked);
  EXPECT_EQ(sent, c.reset ? "\x1b[0m" : "") << Escaped(sent);
  // What the caller sees stays as it was.
  VtermScreen before(true);
  before.Feed(report.output.substr(0, asked));
  VtermScreen after(true);
  after.Feed(report.output);
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    EXPECT_EQ(after.RowText(row), before.RowText(row)) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalModes,
                         ::testing::Values(EndCase{"AnsweredNo", "n", 0},
                                           EndCase{"Sigterm", "", SIGTERM, true},
                                           EndCase{"Sigint", "", SIGINT, true},
                                           EndCase{"Sighup", "", SIGHUP},
                                           // A crash, or a kill that looks
                                           // like one: only the terminal
                                           // is given back.
                                           EndCase{"Sigsegv", "", SIGSEGV},
                                           EndCase{"Sigabrt", "", SIGABRT},
                                           // A board's CPU limit, a timer,
                                           // a user's signal: each ends a
                                           // process by default.
                                           EndCase{"Sigxcpu", "", SIGXCPU},
                                           EndCase{"Sigalrm", "", SIGALRM, true},
                                           EndCase{"Sigusr1", "", SIGUSR1, true}),
                         [](const auto& info) {
                           return std::string(info.param.label);
                         });

TEST_F(WallRun, RawModeIsPutBackWhenTheStoppedDoorIsContinued) {
  WriteBoard(SampleWall());
  auto session = StartAtQuestion(kUtf8Locale);
  ASSERT_FALSE(HasFailure());
  session->Signal(SIGSTOP);
  ASSERT_TRUE(session->WaitUntilStopped(kShowTimeout));
  // Meanwhile the sysop's shell takes the terminal, in modes of its own.
  session->CookTerminal();
  ASSERT_TRUE(session->TerminalIsCooked());
  session->Signal(SIGCONT);

  const auto until = PtySession::Clock::now() + kShowTimeout;
  while (session->TerminalIsCooked() && PtySession::Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(session->TerminalIsCooked()) << "keys would wait for Enter";
  ASSERT_TRUE(session->Type("n"));
  ExpectCleanExit(session->Wait(kRunTimeout));
  EXPECT_TRUE(session->TerminalIsCooked()) << "the terminal was left raw";
}

// --- A save that fails
// ------------------------------------------------------------

TEST_F(WallRun,
       ASaveThatFailsIsShownAndTheRunStillEndsThroughTheClosingScreen) {
  // A folder where the settings file should be: it can be neither read nor
  // replaced, even by root.
  ASSERT_EQ(mkdir((board_.path() + "/" + BoardFolder::kSettings).c_str(), 0755),
            0);
  board_.WriteScreen(ScreenArt() + kScreenTrailer);
  auto session = StartAtQuestion(kUtf8Locale);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, "nobody", "will see this");
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  VtermScreen screen(true);
  screen.Feed(BeforeLastClear(report.output));
  EXPECT_EQ(screen.VisibleRowText(1), "Kind of an Error occured");
  ExpectColours(screen, 1, 24, 1, kBrightCyan);
  for (int row = 2; row <= VtermScreen::kRows; ++row) {
    EXPECT_EQ(screen.VisibleRowText(row), "") << "row " << row;
  }
  EXPECT_NE(report.output.find(kCoverText), std::string::npos)
      << "no closing screen after the error";

  EXPECT_EQ(board_.Names(), BoardFiles()) << "the failed save left a file";
}

// --- The demo board
// -----------------------------------------------------------------

bool IsWallCell(int column, int row) {
  const bool wallRow = row >= kFirstWallRow && row <= kInputRow;
  return (wallRow && column >= 21 && column <= kNameEnd) ||
         (wallRow && column >= kTextColumn && column <= kTextEnd) ||
         (row == kQuestionRow && column >= kQuestionColumn);
}

std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 |
            static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

TEST_F(WallRun, TheDemoBoardFramesTheWallWithoutCoveringOrScrollingIt) {
  const std::string demoFolder = QUIPWALL_DEMO;
  const std::string settings =
      ReadWholeFile(demoFolder + "/" + BoardFolder::kSettings);
  const std::string art =
      ReadWholeFile(demoFolder + "/" + BoardFolder::kScreen);

  // Already in the door's own layout, so the first save changes only lines.
  const DemoFile demo = ParseSettings(settings);
  EXPECT_EQ(settings, SettingsText(demo.wall, demo.scrolldelay));
  EXPECT_EQ(demo.scrolldelay, "");
  for (const Entry& entry : demo.wall) {
    EXPECT_FALSE(entry.name.empty());
    EXPECT_LE(entry.name.size(), 12u) << entry.name;
    EXPECT_LE(entry.text.size(), 35u) << entry.text;
  }

  // The art as a terminal draws it after the door's clear: it must end on
  // a line of its own before the bottom row, or it would scroll the wall
  // away, and leave every cell the door draws in blank.
  const std::size_t end = art.find('\x1a');
  ASSERT_NE(end, std::string::npos);
  VtermScreen reference(false);
  reference.Feed(kClearScreen);
  reference.Feed(std::string_view(art).substr(0, end));
  EXPECT_EQ(reference.CursorColumn(), 1);
  EXPECT_LE(reference.CursorRow(), VtermScreen::kRows - 1);
  EXPECT_NE(reference.RowText(1), "");
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    for (int column = 1; column <= VtermScreen::kColumns; ++column) {
      if (IsWallCell(column, row)) {
        EXPECT_EQ(reference.At(column, row).text, " ")
            << "the art covers column " << column << ", row " << row;
      }
    }
  }

  // Its SAUCE record describes it.
  ASSERT_EQ(art.size(), end + 1 + 128);
  const std::string sauce = art.substr(end + 1);
  EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
  EXPECT_EQ(sauce.substr(42, 20), "quipwall" + std::string(12, ' '));
  EXPECT_EQ(Little(sauce, 90, 4), end) << "file size";
  EXPECT_EQ(sauce[94], 1) << "character data";
  EXPECT_EQ(sauce[95], 1) << "ANSi";
  EXPECT_EQ(Little(sauce, 96, 2), 80u) << "columns";
  EXPECT_EQ(Little(sauce, 98, 2),
            static_cast<std::uint32_t>(reference.CursorRow() - 1))
      << "rows";

  // The door shows it unchanged, the demo's wall in its frame. A PC
  // terminal gets the very bytes of the art.
  board_.WriteSettings(settings);
  board_.WriteScreen(art);
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  VtermScreen shown(false);
  shown.Feed(session->output());
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    for (int column = 1; column <= VtermScreen::kColumns; ++column) {
      if (IsWallCell(column, row)) continue;
      const Cell want = reference.At(column, row);
      const Cell got = shown.At(column, row);
      EXPECT_TRUE(got.text == want.text && got.colour == want.colour &&
                  got.background == want.background)
          << "column " << column << ", row " << row << ": '" << got.text
          << "' in " << got.colour << " where the art has '" << want.text
          << "' in " << want.colour;
    }
  }
  for (int n = 1; n <= 12; ++n) {
    const int row = kFirstWallRow + n - 1;
    const Entry& entry = demo.wall[n - 1];
    EXPECT_EQ(shown.Text(21, kNameEnd, row),
              std::string(12 - entry.name.size(), ' ') + entry.name);
    EXPECT_EQ(shown.Text(kTextColumn, kTextEnd, row),
              entry.text + std::string(35 - entry.text.size(), ' '));
  }
  EXPECT_EQ(shown.Text(kQuestionColumn, kQuestionColumn + 12, kQuestionRow),
            kQuestion);
}

}  // namespace
