// Many nodes on one board, lines that drop, disks that fill, folders the door
// may not write, damaged settings files and callers who type anything: the
// wall must never lose or corrupt a line.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/board_folder.h"
#include "tests/pty_session.h"
#include "tests/vterm_screen.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

using Reliability = WallRun;

// --- Nodes adding at the same moment ----------------------------------------

struct NodesCase {
  const char* label;
  int nodes;
  std::chrono::milliseconds apart;  // between the nodes' last Enters

  friend void PrintTo(const NodesCase& c, std::ostream* os) { *os << c.label; }
};

class Nodes : public Reliability, public ::testing::WithParamInterface<NodesCase> {};

TEST_P(Nodes, EveryLineIsKeptOnceAndTheOldestRollOut) {
  const NodesCase& c = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));

  // Every node loads the wall before any of them saves.
  std::vector<std::unique_ptr<PtySession>> nodes;
  std::vector<Entry> lines;
  for (int k = 1; k <= c.nodes; ++k) {
    nodes.push_back(StartAtQuestion(kPlainLocale));
    lines.push_back({"node" + std::to_string(k), "line from node " + std::to_string(k)});
    ASSERT_FALSE(HasFailure());
  }
  for (int k = 0; k < c.nodes; ++k) {
    TypeAllButTheLastEnter(*nodes[k], lines[k]);
    ASSERT_FALSE(HasFailure());
  }
  for (int k = 0; k < c.nodes; ++k) {
    ASSERT_TRUE(nodes[k]->Type("\r"));
    std::this_thread::sleep_for(c.apart);
  }
  for (auto& node : nodes) ExpectCleanExit(node->Wait(kRunTimeout));

  const Wall after = ParseWall(board_.ReadSettings());
  EXPECT_EQ(board_.ReadSettings(), SettingsText(after, "x"))
      << "not a whole settings file";
  ExpectEveryLineOnce(before, after, lines);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Nodes,
    ::testing::Values(NodesCase{"TwoAtOnce", 2, 0ms},
                      NodesCase{"TwelveAtOnce", 12, 0ms},
                      NodesCase{"TwelveOneAfterAnother", 12, 40ms}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Saves that cannot be made --------------------------------------------------

struct FailedSaveCase {
  const char* label;
  long fileSizeLimit;  // bytes, or -1 for none
  // Above 0: run as nobody, in a folder of root's of this mode.
  mode_t folderMode;
  enum {
    kNoFault,
    kSyncFails,       // as on a failing disk
    kSavesReadFails,
    kLockFails,
    kLockHeld,        // by another process, throughout
    kSecondName,      // a hard link to the wall
  } injected;
  bool firstSave;  // no settings file yet: none must be left
  const char* reason;  // the sysop is told, on stderr

  friend void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.label; }
};

class FailedSave : public Reliability,
                   public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSave, ShowsTheErrorAndLeavesTheFileByteForByte) {
  const FailedSaveCase& c = GetParam();
  if (c.folderMode != 0 && geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  WriteBoard(SettingsText(NumberedWall(), "x"));
  const std::string settings = board_.File(BoardFolder::kSettings);
  if (c.firstSave) {
    ASSERT_EQ(unlink(settings.c_str()), 0);
  }
  if (c.injected == FailedSaveCase::kSecondName) {
    ASSERT_EQ(link(settings.c_str(), board_.File("copy.ini").c_str()), 0);
  }
  const std::string before = board_.ReadSettings();
  const std::vector<std::string> files = board_.Names();
  if (c.folderMode != 0) {
    ASSERT_EQ(chmod(board_.path().c_str(), c.folderMode), 0);
  }
  int holder = -1;
  if (c.injected == FailedSaveCase::kLockHeld) {
    holder = open(settings.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
  }

  SessionOptions options;
  if (c.injected == FailedSaveCase::kSyncFails) {
    options = UnderStrace({"-e", "trace=fsync", "-e", "inject=fsync:error=EIO",
                           "-o", "/dev/null"});
  } else if (c.injected == FailedSaveCase::kSavesReadFails) {
    // The load reads the file in one read and sees its end in the next; the
    // save's read is the third.
    options = UnderStrace({"-P", settings, "-e", "trace=read", "-e",
                           "inject=read:error=EIO:when=3+", "-o", "/dev/null"});
  } else if (c.injected == FailedSaveCase::kLockFails) {
    options = UnderStrace({"-e", "trace=flock", "-e",
                           "inject=flock:error=EIO:when=1", "-o", "/dev/null"});
  }
  options.fileSizeLimit = c.fileSizeLimit;
  options.unprivileged = c.folderMode != 0;
  options.captureStderr = true;
  auto session = StartAtQuestion(kUtf8Locale, options);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, "lost", "this line cannot be kept");
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  if (holder >= 0) close(holder);
  ExpectCleanExit(report);

  VtermScreen screen(true);
  screen.Feed(BeforeLastClear(report.output));
  EXPECT_EQ(screen.VisibleRowText(1), "Kind of an Error occured");
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), files);
  EXPECT_EQ(report.errors,
            std::string("quipwall: QUIPWALL.INI: a caller's line was not saved: ") +
                c.reason + "\n");
}

constexpr const char* kLockHeldReason =
    "its lock is held by another process, and no save completed while this one "
    "waited";

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSave,
    ::testing::Values(
        FailedSaveCase{"DiskFullPartWay", 300, 0, FailedSaveCase::kNoFault, false,
                       "File too large"},
        FailedSaveCase{"NoRoomAtAll", 0, 0, FailedSaveCase::kNoFault, false,
                       "File too large"},
        FailedSaveCase{"FolderNotWritable", -1, 0755, FailedSaveCase::kNoFault, false,
                       "Permission denied"},
        FailedSaveCase{"SyncFails", -1, 0, FailedSaveCase::kSyncFails, false,
                       "Input/output error"},
        // The lines it could not read would be lost.
        FailedSaveCase{"SavesReadFails", -1, 0, FailedSaveCase::kSavesReadFails, false,
                       "Input/output error"},
        FailedSaveCase{"LockHeldByAnotherProcess", -1, 0, FailedSaveCase::kLockHeld,
                       false, kLockHeldReason},
        FailedSaveCase{"ASecondName", -1, 0, FailedSaveCase::kSecondName, false,
                       "it has a second name (a hard link), which a save would "
                       "cut off"},
        FailedSaveCase{"FirstSaveNoRoomAtAll", 0, 0, FailedSaveCase::kNoFault, true,
                       "File too large"},
        FailedSaveCase{"FirstSaveSyncFails", -1, 0, FailedSaveCase::kSyncFails, true,
                       "Input/output error"},
        FailedSaveCase{"FirstSaveLockFails", -1, 0, FailedSaveCase::kLockFails, true,
                       "Input/output error"},
        // The door may make files in the folder but not list it.
        FailedSaveCase{"FirstSaveInAFolderItMayNotList", -1, 0733,
                       FailedSaveCase::kNoFault, true, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The line drops or the door is stopped ---------------------------------------

class DroppedAfterEnter : public Reliability,
                          public ::testing::WithParamInterface<Line> {};

TEST_P(DroppedAfterEnter, TheLineIsStillSaved) {
  // The line drops before the door has redrawn the caller's line, let alone
  // saved it: every write from then on fails. On a board's pipe or socket the
  // keys sent before the drop still arrive, so each run has its Enter; several
  // runs in a row, since the drop may come at any point after it.
  Wall wall = NumberedWall();
  WriteBoard(SettingsText(wall, "x"));
  for (int run = 1; run <= 5; ++run) {
    auto session = StartAtQuestion(kPlainLocale, GetParam());
    ASSERT_FALSE(HasFailure());
    const Entry line{"caller" + std::to_string(run),
                     "dropped at once, run " + std::to_string(run)};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    session->HangUp();
    ExpectCleanExit(session->Wait(kRunTimeout));
    wall = Rolled(wall, line);
    ASSERT_EQ(board_.ReadSettings(), SettingsText(wall, "x")) << "run " << run;
  }
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(Lines, DroppedAfterEnter,
                         ::testing::Values(Line::kPipe, Line::kSocket),
                         [](const auto& info) {
                           return std::string(info.param == Line::kPipe ? "Pipe"
                                                                        : "Socket");
                         });

class HangUpDuringTheSave : public Reliability,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(HangUpDuringTheSave, StillKeepsTheLineAndDrawsNothingMore) {
  // A board sends SIGHUP with its end of the line still open, so what the
  // door sends after it can be seen; a dropped line closes it outright.
  const bool sighup = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  const Entry line{"waiter", "typed before the line dropped"};
  TypeAllButTheLastEnter(*session, line);
  ASSERT_FALSE(HasFailure());

  // Another node is in the middle of its save: it holds the settings file's
  // lock, taken as every node takes it.
  const int held = open(board_.File(BoardFolder::kSettings).c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_TRUE(session->Type("\r"));
  // The line is saved before it is redrawn as the wall's: the Enter read
  // is all there is to see while it waits.
  ASSERT_TRUE(session->WaitUntilKeysRead(kShowTimeout));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(board_.ReadSettings(), SettingsText(before, "x"))
      << "saved without the lock";
  const std::size_t dropped = session->output().size();
  if (sighup) {
    session->Signal(SIGHUP);
  } else {
    session->HangUp();
  }
  // Whether the hang-up lands before the lock comes or after, the outcome
  // is the same; this only gives it the chance to land during the wait.
  std::this_thread::sleep_for(100ms);
  flock(held, LOCK_UN);
  close(held);

  // The caller had finished the line: it is saved whole, and the run ends
  // without drawing anything more, not even the closing screen.
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(before, line), "x"));
  EXPECT_EQ(board_.Names(), BoardFiles());
  EXPECT_EQ(report.output.substr(dropped), "") << "drew on after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(Drops, HangUpDuringTheSave, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "Sighup" : "LineClosed");
                         });

class EndedAfterTheEnter : public Reliability,
                           public ::testing::WithParamInterface<int> {};

TEST_P(EndedAfterTheEnter, TheLineIsSavedThoughItsOutputIsBackedUp) {
  // The caller stopped reading: the line's output is full when the last
  // Enter is read. A board that shuts down, or kills the node of a caller
  // who dropped, must not lose the finished line to the wait for room.
  const int signal = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  const Entry line{"backlog", "typed as nobody read"};
  TypeAllButTheLastEnter(*session, line);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session->FillOutput());
  ASSERT_TRUE(session->Type("\r"));
  ASSERT_TRUE(session->WaitUntilKeysRead(kShowTimeout));
  session->Signal(signal);

  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.signal, signal) << "exit code " << report.code;
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(before, line), "x"));
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedAfterTheEnter,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm"
                                                                    : "Sigint");
                         });

struct StopCase {
  const char* label;
  bool addsALine;        // answers yes first
  std::string keys;      // typed before the signal
  std::string waitFor;   // output seen before the signal, after the keys

  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }
};

class Stopped : public Reliability, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stopped, SigtermGivesTheTerminalBackAndLeavesTheFileIntact) {
  const StopCase& c = GetParam();
  WriteBoard(SettingsText(NumberedWall(), "x"));
  const std::string before = board_.ReadSettings();
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  if (c.addsALine) AnswerYes(*session);
  ASSERT_FALSE(HasFailure());
  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type(c.keys));
  ASSERT_TRUE(session->WaitForOutput(c.waitFor, kShowTimeout, asked))
      << Escaped(session->output());
  const auto signalled = PtySession::Clock::now();
  session->Signal(SIGTERM);

  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.signal, SIGTERM) << "exit code " << report.code;
  EXPECT_LT(PtySession::Clock::now() - signalled, kPromptly);
  EXPECT_TRUE(session->TerminalIsCooked()) << "the terminal was left raw";
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Stopped,
    ::testing::Values(StopCase{"DuringTheClosingScreen", false, "n", std::string(kClearScreen)},
                      StopCase{"WhileTypingTheText", true, "nobody\rhalf a li", "half a li"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Damaged settings files -------------------------------------------------------

struct DamagedCase {
  const char* label;
  std::string file;
  Wall read;               // what the door makes of it
  std::string scrolldelay;

  friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }
};

Wall WallWith(std::initializer_list<std::pair<int, Entry>> entries) {
  Wall wall;
  for (const auto& [n, entry] : entries) wall[n - 1] = entry;
  return wall;
}

// A literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string Junk() {
  std::string junk;
  unsigned state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    junk += static_cast<char>(state >> 16);
  }
  return junk;
}

std::string ManyNotes() {
  std::string notes;
  for (int n = 1; n <= 3000; ++n) notes += "Note" + std::to_string(n) + " = by hand\n";
  return notes;
}

class DamagedFile : public Reliability,
                    public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, LoadsWhatItCanAndTheNextSaveWritesAWholeFile) {
  const DamagedCase& c = GetParam();
  WriteBoard(c.file);
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  const Entry line{"fixer", "a whole file again"};
  AddALine(*session, line.name, line.text);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(c.read, line), c.scrolldelay));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    ::testing::Values(
        DamagedCase{"Empty", "", Wall{}, ""},
        DamagedCase{"BinaryJunk", Junk(), Wall{}, ""},
        DamagedCase{"LinesWithoutTheSeparator",
                    "WhoSay2 =bob\nWhoSay3=bob\nWhoSay4 bob\nWhoSay5 = ok\n",
                    WallWith({{5, {"ok", ""}}}), ""},
        DamagedCase{"HugeLines",
                    "WhoSay2 = " + std::string(1 << 20, 'n') + "\nWhatSay2 = " +
                        std::string(300000, 't') + "\r\n" + std::string(500000, ';') +
                        "\nWhoSay3 = after\nScrolldelay = z\n",
                    WallWith({{2, {std::string(12, 'n'), std::string(35, 't')}},
                              {3, {"after", ""}}}),
                    "z"},
        DamagedCase{"NoFinalLineEnd", "WhoSay12 = last\nScrolldelay = xy",
                    WallWith({{12, {"last", ""}}}), "xy"},
        DamagedCase{"NulBytes",
                    Bytes("WhoSay2 = a\0b\nWhatSay2 = \0hidden\n\0\0\nWhoSay3 = c\n"),
                    WallWith({{2, {"a", ""}}, {3, {"c", ""}}}), ""},
        DamagedCase{"DuplicateKeys",
                    "WhoSay2 = first\nWhoSay2 = second\nWhatSay2 = one\nWhatSay2 = two\n",
                    WallWith({{2, {"first", "one"}}}), ""},
        // More notes than any table of every key would hold.
        DamagedCase{"ThousandsOfKeysBeforeTheWall", ManyNotes() + SettingsText(NumberedWall(), "x"),
                    NumberedWall(), "x"},
        DamagedCase{"CrLfFromAnEditor", "WhoSay2 = dos\r\nWhatSay2 = crlf\r\nScrolldelay = 1\r\n",
                    WallWith({{2, {"dos", "crlf"}}}), "1"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Hostile typing ----------------------------------------------------------------

class HostileTyping : public Reliability,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileTyping, NoEscapeOrControlByteReachesTheFileOrTheNextCaller) {
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  const bool utf8 = std::string(GetParam()) == kUtf8Locale;

  // Clear screen, a window title, bell, control bytes, a colour (and, from a
  // UTF-8 terminal, a C1 CSI); then cursor moves, a hidden cursor, NUL, a
  // reset and far too much.
  const std::string name = "\x1b[2J\x1b]0;pwn\x07" "Ev\x01\x02il\x1b[31m" +
                           std::string(utf8 ? "\xc2\x9b" : "");
  const std::string text = "\x1b[1;1H\x1b[?25l" + std::string("\0\x05\x7f", 3) +
                           "\x1b" "c" + std::string(60, 'A') + "\x1b[0m";
  // What is left: the printable characters the keys stood for, cut to fit.
  const Entry kept{"]0;pwnEvil", "c" + std::string(34, 'A')};

  auto typer = StartAtQuestion(GetParam());
  ASSERT_FALSE(HasFailure());
  AddALine(*typer, name, text);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(typer->Wait(kRunTimeout));
  const std::string saved = board_.ReadSettings();
  EXPECT_EQ(saved, SettingsText(Rolled(before, kept), "x"));

  for (const char* locale : {kUtf8Locale, kPlainLocale}) {
    auto next = StartAtQuestion(locale);
    ASSERT_FALSE(HasFailure());
    VtermScreen screen(std::string(locale) == kUtf8Locale);
    screen.Feed(next->output());
    EXPECT_EQ(screen.RowText(kInputRow), WallRowText(kept)) << locale;
    for (int n = 1; n <= 11; ++n) {
      EXPECT_EQ(screen.RowText(kFirstWallRow + n - 1), WallRowText(before[n]))
          << locale << ", entry " << n;
    }
    for (const char* injected : {"\x1b]", "\x07", "\x1b[31m", "\x1b" "c", "\x1b[?25l"}) {
      EXPECT_EQ(next->output().find(injected), std::string::npos)
          << locale << ": " << Escaped(injected) << " reached the next caller";
    }
    next->HangUp();
    next->Wait(kRunTimeout);
  }
  EXPECT_EQ(board_.ReadSettings(), saved);
}

INSTANTIATE_TEST_SUITE_P(Typers, HostileTyping,
                         ::testing::Values(kUtf8Locale, kPlainLocale),
                         [](const auto& info) {
                           return std::string(std::string(info.param) == kUtf8Locale
                                                  ? "Utf8Terminal"
                                                  : "PcTerminal");
                         });

TEST_F(Reliability, WhatTheSysopWritesByHandIsShownAsItStands) {
  Wall wall = NumberedWall();
  wall[11] = {"\x1b[5mSysOp", "\x1b[1;33mwelcome \xfe"};
  WriteBoard(SettingsText(wall, "x"));
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(session->output().find("\x1b[0;36m\x1b[5mSysOp"), std::string::npos)
      << Escaped(session->output());
  EXPECT_NE(session->output().find("\x1b[1;36m\x1b[1;33mwelcome \xfe"),
            std::string::npos);
}

}  // namespace
