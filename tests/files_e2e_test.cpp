// The board's files as sysops set them up: a wall frozen read-only, one wall
// shared by two boards through a link, files that are no regular files, a
// settings file far too big to read, a slow disk, and a link to a file with
// set-id bits. The wall must keep every line it may keep and touch nothing it
// may not.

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

// The full path of `program` as found on PATH; empty when it is not there.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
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

TEST_F(Files, TwelveNodesBehindASlowDiskKeepEveryLine) {
  const std::string strace = FindOnPath("strace");
  ASSERT_FALSE(strace.empty())
      << "strace is needed to slow the disk down (apt-get install strace)";
  const Wall before = NumberedWall();
  WriteBoard(SettingsText(before, "x"));

  // Every fsync of every node takes 300 ms, as on a busy or networked disk:
  // twelve saves in a row take longer than any one save may wait.
  SessionOptions options;
  options.wrapper = {strace, "-f", "--seccomp-bpf", "-e", "trace=fsync",
                     "-e", "inject=fsync:delay_enter=300000", "-o", "/dev/null"};
  // A leak check cannot run under a tracer (and is on by default in a
  // sanitized build); the other runs check for leaks.
  options.environment = LocaleEnvironment(kPlainLocale);
  bool leaksOff = false;
  for (std::string& entry : options.environment) {
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      entry += ":detect_leaks=0";
      leaksOff = true;
    }
  }
  if (!leaksOff) options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::unique_ptr<PtySession>> nodes;
  std::vector<Entry> lines;
  for (int k = 1; k <= 12; ++k) {
    nodes.push_back(StartAtQuestionOn(board_, options));
    lines.push_back({"node" + std::to_string(k), "line from node " + std::to_string(k)});
    ASSERT_FALSE(HasFailure());
  }
  for (int k = 0; k < 12; ++k) {
    TypeAllButTheLastEnter(*nodes[k], lines[k]);
    ASSERT_FALSE(HasFailure());
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  for (auto& node : nodes) {
    const ExitReport report = node->Wait(kRunTimeout + 60s);
    ExpectCleanExit(report);
    EXPECT_NE(TopRowBeforeClosing(report), kErrorText);
  }

  const std::string text = board_.ReadSettings();
  const Wall after = ParseWall(text);
  EXPECT_EQ(text, SettingsText(after, "x")) << "not a whole settings file";
  ExpectEveryLineOnce(before, after, lines);
  EXPECT_EQ(board_.Names(), BoardFiles());
}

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
