// The board's files as sysops set them up: a wall frozen read-only, one wall
// shared by two boards through a link, files that are no regular files, a
// settings file far too big to read, a slow disk, the file replaced by hand
// during a save, and a link to a file with set-id bits; and the order in
// which a save reaches the disk. The wall must keep every line it may keep
// and touch nothing it may not.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <ostream>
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

constexpr std::string_view kErrorText = "Kind of an Error occured";

struct stat StatOf(const std::string& path) {
  struct stat file {};
  if (lstat(path.c_str(), &file) != 0) ADD_FAILURE() << "no " << path;
  return file;
}

// True once some process has `path` open; false if none does within a
// generous while. A test's files have names of their own, so whoever has
// one open is the run under test.
bool WaitUntilOpened(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    bool found = false;
    while (dirent* process = readdir(processes)) {
      const std::string fds = std::string("/proc/") + process->d_name + "/fd";
      if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
      DIR* open = opendir(fds.c_str());
      if (open == nullptr) continue;
      while (dirent* fd = readdir(open)) {
        if (LinkText(fds + "/" + fd->d_name) == path) found = true;
      }
      closedir(open);
    }
    closedir(processes);
    if (found) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

class Files : public WallRun {
 protected:
  // Starts a run on `folder`, another board than the fixture's.
  static std::unique_ptr<PtySession> StartAtQuestionOn(
      const BoardFolder& folder, SessionOptions options = {}) {
    options.folder = folder.path();
    if (options.environment.empty()) {
      options.environment = LocaleEnvironment(kPlainLocale);
    }
    auto session = std::make_unique<PtySession>(options);
    EXPECT_TRUE(session->WaitForOutput(kQuestion, kShowTimeout))
        << "no question: " << Escaped(session->output());
    return session;
  }

  // What the caller saw at the top just before the closing screen.
  static std::string TopRowBeforeClosing(const ExitReport& report) {
    VtermScreen screen(false);
    screen.Feed(BeforeLastClear(report.output));
    return screen.VisibleRowText(1);
  }

  // Waits for every node, each of which pressed its last Enter: each was
  // told its line is saved, and the wall is a whole settings file holding
  // each line once after what is left of `before`.
  void ExpectEveryLineSaved(std::vector<std::unique_ptr<PtySession>>& nodes,
                            const std::vector<Entry>& lines, const Wall& before,
                            std::string_view scrolldelay) {
    for (auto& node : nodes) {
      const ExitReport report = node->Wait(kRunTimeout + 60s);
      ExpectCleanExit(report);
      EXPECT_NE(TopRowBeforeClosing(report), kErrorText);
    }
    const std::string text = board_.ReadSettings();
    const Wall after = ParseWall(text);
    EXPECT_EQ(text, SettingsText(after, scrolldelay)) << "not a whole settings file";
    ExpectEveryLineOnce(before, after, lines);
  }
};

// --- A frozen wall ------------------------------------------------------------

TEST_F(Files, AWallMadeReadOnlyIsNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  WriteBoard(SettingsText(NumberedWall(), "x"));
  const std::string settings = board_.File(BoardFolder::kSettings);
  const std::string before = board_.ReadSettings();
  // The door's user owns the folder and the file, and has frozen the file;
  // the folder stays open to it, so only the file's mode says no.
  ASSERT_EQ(chown(board_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chown(settings.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
  const struct stat frozen = StatOf(settings);

  SessionOptions options;
  options.unprivileged = true;
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, "frozen", "this line may not be kept");
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  EXPECT_EQ(TopRowBeforeClosing(report), kErrorText);
  const struct stat after = StatOf(settings);
  EXPECT_EQ(after.st_ino, frozen.st_ino);
  EXPECT_EQ(after.st_mode, frozen.st_mode);
  EXPECT_EQ(after.st_uid, frozen.st_uid);
  EXPECT_EQ(after.st_gid, frozen.st_gid);
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

// --- One wall, two boards -----------------------------------------------------

TEST_F(Files, NodesOfTwoBoardsSharingAWallThroughALinkTakeTurns) {
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  // The second board's settings file leads to the first board's.
  BoardFolder second;
  second.WriteScreen(ScreenArt() + kScreenTrailer);
  const std::string link = second.File(BoardFolder::kSettings);
  const std::string says = "../" + BaseName(board_.path()) + "/" + BoardFolder::kSettings;
  ASSERT_EQ(symlink(says.c_str(), link.c_str()), 0);

  constexpr int kNodesABoard = 3;
  std::vector<std::unique_ptr<PtySession>> nodes;
  std::vector<Entry> lines;
  for (int k = 1; k <= 2 * kNodesABoard; ++k) {
    const bool first = k % 2 == 1;
    nodes.push_back(first ? StartAtQuestion(kPlainLocale)
                          : StartAtQuestionOn(second));
    lines.push_back({std::string(first ? "first" : "second") + std::to_string(k),
                     "line from node " + std::to_string(k)});
    ASSERT_FALSE(HasFailure());
  }
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    TypeAllButTheLastEnter(*nodes[k], lines[k]);
    ASSERT_FALSE(HasFailure());
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  for (auto& node : nodes) ExpectCleanExit(node->Wait(kRunTimeout));

  EXPECT_EQ(LinkText(link), says);
  const std::string text = board_.ReadSettings();
  const Wall after = ParseWall(text);
  EXPECT_EQ(text, SettingsText(after, "x")) << "not a whole settings file";
  ExpectEveryLineOnce(before, after, lines);
  EXPECT_EQ(board_.Names(), BoardFiles());
  EXPECT_EQ(second.Names(), BoardFiles());
}

// --- Files that are no regular files ------------------------------------------

struct OddCase {
  const char* label;
  const char* file;  // which of the two board files it is
  bool fifo;         // else a link to /dev/zero

  friend void PrintTo(const OddCase& c, std::ostream* os) { *os << c.label; }
};

class OddFile : public Files, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddFile, ReadsAsMissingAndIsNeverSavedOnto) {
  const OddCase& c = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  const std::string odd = board_.File(c.file);
  ASSERT_EQ(unlink(odd.c_str()), 0);
  ASSERT_EQ(c.fifo ? mkfifo(odd.c_str(), 0666) : symlink("/dev/zero", odd.c_str()),
            0);
  const bool oddSettings = std::string(c.file) == BoardFolder::kSettings;

  // Neither the open nor the read may hold the run: the question comes.
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  VtermScreen screen(false);
  screen.Feed(session->output());
  for (int n = 1; n <= 12; ++n) {
    const Entry& entry = before[n - 1];
    const std::string row =
        oddSettings ? WallRowText(Entry{})
                    : RowImage().Put(NameColumn(entry.name), entry.name)
                          .Put(kTextColumn, entry.text)
                          .Text();
    EXPECT_EQ(screen.RowText(kFirstWallRow + n - 1), row) << "entry " << n;
  }

  const Entry line{"odd", "a line for an odd board"};
  AddALine(*session, line.name, line.text);
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  const struct stat after = StatOf(odd);
  if (c.fifo) {
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
  } else {
    EXPECT_EQ(LinkText(odd), "/dev/zero");
  }
  if (oddSettings) {
    EXPECT_EQ(TopRowBeforeClosing(report), kErrorText);
  } else {
    EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(before, line), "x"));
  }
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OddFile,
    ::testing::Values(OddCase{"SettingsFifo", BoardFolder::kSettings, true},
                      OddCase{"SettingsLinkToDevZero", BoardFolder::kSettings, false},
                      OddCase{"ScreenFifo", BoardFolder::kScreen, true},
                      OddCase{"ScreenLinkToDevZero", BoardFolder::kScreen, false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- A folder without the door's files ---------------------------------------

struct MissingCase {
  const char* label;
  bool settings;  // the folder holds the settings file
  bool screen;    // and the screen file
  bool told;      // the new wall is named on stderr

  friend void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.label; }
};

class Missing : public Files, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(Missing, AFolderWithNeitherFileIsToldOnceOfItsNewWall) {
  const MissingCase& c = GetParam();
  const Wall before = c.settings ? NumberedWall() : Wall{};
  if (c.settings) board_.WriteSettings(SettingsText(before, "x"));
  if (c.screen) board_.WriteScreen(ScreenArt() + kScreenTrailer);
  SessionOptions options;
  options.captureStderr = true;
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());
  // The run goes on as ever: the caller's line starts the wall there.
  const Entry line{"first", "the first line here"};
  AddALine(*session, line.name, line.text);
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  char folder[PATH_MAX];
  ASSERT_NE(realpath(board_.path().c_str(), folder), nullptr);
  EXPECT_EQ(report.errors,
            c.told ? "quipwall: " + std::string(folder) +
                         ": no QUIPWALL.INI or QUIPWALL.ANS here: a new wall "
                         "starts in this folder\n"
                   : "");
  EXPECT_EQ(ParseWall(board_.ReadSettings()), Rolled(before, line));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Missing,
    ::testing::Values(MissingCase{"Neither", false, false, true},
                      // One of the two is a folder set up by hand.
                      MissingCase{"NoSettings", false, true, false},
                      MissingCase{"NoScreen", true, false, false},
                      MissingCase{"Both", true, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- A settings file that takes for ever to read ------------------------------

class HugeFile : public Files, public ::testing::WithParamInterface<int> {};

TEST_P(HugeFile, HangUpAndSigtermEndTheRunWhileItIsRead) {
  const int signal = GetParam();
  board_.WriteScreen(ScreenArt() + kScreenTrailer);
  // A terabyte with no blocks behind it: minutes of reading.
  const std::string settings = board_.File(BoardFolder::kSettings);
  const int fd = open(settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1LL << 40), 0);
  close(fd);

  auto session = Start(kPlainLocale);
  ASSERT_TRUE(session->started());
  ASSERT_TRUE(WaitUntilOpened(settings)) << "the run never read the file";
  const auto signalled = PtySession::Clock::now();
  if (signal == SIGHUP) {
    session->HangUp();
  } else {
    session->Signal(signal);
  }
  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.finished) << "still reading";
  EXPECT_LT(PtySession::Clock::now() - signalled, kPromptly);
  if (signal == SIGHUP) {
    EXPECT_TRUE(report.exited) << "ended by signal " << report.signal;
    EXPECT_EQ(report.code, 0);
  } else {
    EXPECT_EQ(report.signal, signal) << "exit code " << report.code;
    EXPECT_TRUE(session->TerminalIsCooked()) << "the terminal was left raw";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HugeFile, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGHUP ? "HangUp"
                                                                   : "Sigterm");
                         });

// --- A slow disk --------------------------------------------------------------

struct SlowDiskCase {
  const char* label;
  int nodes;
  long syncMicroseconds;

  friend void PrintTo(const SlowDiskCase& c, std::ostream* os) { *os << c.label; }
};

class SlowDisk : public Files, public ::testing::WithParamInterface<SlowDiskCase> {};

TEST_P(SlowDisk, NodesSavingAtOnceKeepEveryLine) {
  const SlowDiskCase& c = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));

  std::vector<std::unique_ptr<PtySession>> nodes;
  std::vector<Entry> lines;
  for (int k = 1; k <= c.nodes; ++k) {
    nodes.push_back(StartAtQuestion(kPlainLocale, SlowSyncs(c.syncMicroseconds)));
    lines.push_back({"node" + std::to_string(k), "line from node " + std::to_string(k)});
    ASSERT_FALSE(HasFailure());
  }
  for (int k = 0; k < c.nodes; ++k) {
    TypeAllButTheLastEnter(*nodes[k], lines[k]);
    ASSERT_FALSE(HasFailure());
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  ExpectEveryLineSaved(nodes, lines, before, "x");
  EXPECT_EQ(board_.Names(), BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SlowDisk,
    ::testing::Values(
        // Twelve saves in a row take longer than any one save may wait.
        SlowDiskCase{"TwelveNodesSyncsOf300ms", 12, 300000},
        // One save's sync takes most of the time a waiting save gives a
        // save to complete.
        SlowDiskCase{"ThreeNodesSyncsOf3s", 3, 3000000}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Someone else replaces the file during a save ------------------------------

struct OutsiderCase {
  const char* label;
  const char* command;  // run in the board folder while the first save syncs
  Wall left;            // the wall it leaves there
  const char* scrolldelay;

  friend void PrintTo(const OutsiderCase& c, std::ostream* os) { *os << c.label; }
};

constexpr const char* kBackup = "QUIPWALL.BAK";

// True once a save's temporary file stands beside the settings file.
bool WaitForATemporaryFile(const BoardFolder& folder) {
  const std::string prefix = std::string(".") + BoardFolder::kSettings;
  const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : folder.Names()) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class Outsider : public Files, public ::testing::WithParamInterface<OutsiderCase> {};

TEST_P(Outsider, ReplacingTheFileDuringASaveLosesNoSavedLine) {
  const OutsiderCase& c = GetParam();
  WriteBoard(SettingsText(NumberedWall("old"), "x"));
  board_.Write(kBackup, SettingsText(NumberedWall("backup"), "x"));

  // Both nodes' syncs are slow, so the first save is still syncing when the
  // file is replaced and the second save, on the new file, runs beside it.
  std::vector<std::unique_ptr<PtySession>> nodes;
  const std::vector<Entry> lines = {{"first", "saving when it was replaced"},
                                    {"second", "saving on the new file"}};
  for (const Entry& line : lines) {
    nodes.push_back(StartAtQuestion(kPlainLocale, SlowSyncs(1000000)));
    ASSERT_FALSE(HasFailure());
    TypeAllButTheLastEnter(*nodes.back(), line);
    ASSERT_FALSE(HasFailure());
  }
  ASSERT_TRUE(nodes[0]->Type("\r"));
  ASSERT_TRUE(WaitForATemporaryFile(board_)) << "the first save never began";
  ASSERT_EQ(std::system(("cd " + board_.path() + " && " + c.command).c_str()), 0)
      << c.command;
  ASSERT_TRUE(nodes[1]->Type("\r"));

  // Both lines are on the wall the outsider left.
  ExpectEveryLineSaved(nodes, lines, c.left, c.scrolldelay);
  std::vector<std::string> names = board_.Names();
  names.erase(std::remove(names.begin(), names.end(), kBackup), names.end());
  EXPECT_EQ(names, BoardFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Outsider,
    ::testing::Values(
        OutsiderCase{"MoveABackupIn", "mv QUIPWALL.BAK QUIPWALL.INI",
                     NumberedWall("backup"), "x"},
        OutsiderCase{"RemoveIt", "rm QUIPWALL.INI", Wall{}, ""},
        OutsiderCase{"EditItWithSed", "sed -i s/old/sed/ QUIPWALL.INI",
                     NumberedWall("sed"), "x"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The order of a save on the disk ----------------------------------------------

// The quoted names in one line of strace's output, in order.
std::vector<std::string> QuotedNames(const std::string& line) {
  std::vector<std::string> names;
  for (std::size_t open = line.find('"'); open != std::string::npos;) {
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    names.push_back(line.substr(open + 1, close - open - 1));
    open = line.find('"', close + 1);
  }
  return names;
}

struct SyncCase {
  const char* label;
  // --export into a folder of its own, --import of a line a caller saved
  // (posted into the Send folder), or a caller's save.
  enum Writer { kSave, kExport, kImport } writer;
  std::vector<std::string> files;  // each replaced through a rename

  friend void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.label; }
};

class Synced : public Files, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(Synced, TheNewFileIsOnTheDiskBeforeItTakesTheName) {
  const SyncCase& c = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));
  BoardFolder traces, web;
  const std::string trace = traces.File("trace");
  // -y names the file behind each descriptor.
  SessionOptions options = UnderStrace(
      {"-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace});
  if (c.writer == SyncCase::kExport) {
    options.line = Line::kPipe;
    options.arguments = {"--export", web.path()};
    auto session = Start(kPlainLocale, options);
    session->CloseInput();
    const ExitReport report = session->Wait(kRunTimeout);
    ASSERT_EQ(report.code, 0);
  } else if (c.writer == SyncCase::kImport) {
    // A line the door recorded, posted as f0000001.pkt: the state's serial
    // is past any clock's.
    ASSERT_EQ(mkdir(board_.File("in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(board_.File("outb").c_str(), 0755), 0);
    board_.Write("QUIPWALL.FTN",
                 "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
                 "Send = in\nReceive = outb\nOrigin = Test\n");
    board_.Write("QUIPWALL.NET", "serial\tf0000000\n");
    auto door = StartAtQuestion(kPlainLocale);
    ASSERT_FALSE(HasFailure());
    AddALine(*door, "posted", "synced before it is named");
    ASSERT_FALSE(HasFailure());
    ExpectCleanExit(door->Wait(kRunTimeout));
    options.line = Line::kPipe;
    options.arguments = {"--import"};
    auto session = Start(kPlainLocale, options);
    session->CloseInput();
    const ExitReport report = session->Wait(kRunTimeout);
    ASSERT_EQ(report.code, 0);
    ASSERT_NE(board_.Read("in/f0000001.pkt"), "<missing>");
  } else {
    auto session = StartAtQuestion(kPlainLocale, options);
    ASSERT_FALSE(HasFailure());
    const Entry line{"synced", "on the disk before the name"};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    ExpectCleanExit(session->Wait(kRunTimeout));
    ASSERT_EQ(board_.ReadSettings(), SettingsText(Rolled(before, line), "x"));
  }

  // The rename onto each file, and a sync before it of the file it renames,
  // by a descriptor open on that file.
  std::vector<std::string> calls;
  std::istringstream lines(ReadWholeFile(trace));
  for (std::string call; std::getline(lines, call);) calls.push_back(call);
  for (const std::string& file : c.files) {
    std::string renamed;
    std::size_t at = 0;
    for (; at < calls.size(); ++at) {
      const std::vector<std::string> names = QuotedNames(calls[at]);
      if (calls[at].find("rename") != std::string::npos && names.size() == 2 &&
          BaseName(names[1]) == file &&
          calls[at].find(") = 0") != std::string::npos) {
        renamed = BaseName(names[0]);
        break;
      }
    }
    ASSERT_FALSE(renamed.empty()) << "no rename onto " << file << ":\n"
                                  << ReadWholeFile(trace);
    bool synced = false;
    for (std::size_t k = 0; k < at; ++k) {
      synced = synced || (calls[k].find("fsync(") != std::string::npos &&
                          calls[k].find("/" + renamed + ">) = 0") != std::string::npos);
    }
    EXPECT_TRUE(synced) << renamed << " was not synced before it took the name:\n"
                        << ReadWholeFile(trace);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Synced,
    ::testing::Values(SyncCase{"ACallersSave", SyncCase::kSave, {BoardFolder::kSettings}},
                      SyncCase{"AnExport", SyncCase::kExport,
                               {"quipwall.txt", "quipwall.html", "quipwall.json",
                                "index.html"}},
                      SyncCase{"AnImportsPost", SyncCase::kImport, {"f0000001.pkt"}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Set-id bits behind a link ------------------------------------------------

TEST_F(Files, APrivilegedSaveThroughALinkKeepsTheOwnerAndDropsSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const Wall before = NumberedWall();
  board_.WriteScreen(ScreenArt() + kScreenTrailer);
  BoardFolder elsewhere;
  elsewhere.Write("wall.ini", SettingsText(before, "x"));
  const std::string target = elsewhere.File("wall.ini");
  ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(target.c_str(), 06775), 0);
  const std::string link = board_.File(BoardFolder::kSettings);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());
  const Entry line{"root", "saved by a door run as root"};
  AddALine(*session, line.name, line.text);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));

  EXPECT_EQ(LinkText(link), target);
  EXPECT_EQ(ReadWholeFile(target), SettingsText(Rolled(before, line), "x"));
  const struct stat saved = StatOf(target);
  EXPECT_EQ(saved.st_mode & 07777, 0664u) << std::oct << saved.st_mode;
  EXPECT_EQ(saved.st_uid, nobody->pw_uid);
  EXPECT_EQ(saved.st_gid, nobody->pw_gid);
  EXPECT_EQ(elsewhere.Names(), std::vector<std::string>{"wall.ini"});
  EXPECT_EQ(board_.Names(), BoardFiles());
}

}  // namespace
