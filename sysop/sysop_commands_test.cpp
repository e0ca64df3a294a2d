#include "sysop/sysop_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/board_folder.h"
#include "tests/settings_text.h"

namespace {

using namespace std::chrono_literals;

// Far beyond any wait a test makes: a command that waits for the lock at all
// is still waiting when the test gives up on it.
constexpr int kLockForEver = 3600 * 1000;
// A safety net for a command that never ends, never what a test checks.
constexpr auto kCommandBound = 30s;

// The exit status of `command` run in a child of its own; -1 when it is
// still running after kCommandBound, when it is killed.
int StatusInChild(const std::function<int()>& command) {
  const pid_t child = fork();
  if (child == 0) _exit(command());
  const auto deadline = std::chrono::steady_clock::now() + kCommandBound;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SysopCommands, ALookAtTheWallNeverWaitsForTheSavesLock) {
  struct Case {
    const char* what;
    std::function<int(FolderWallStore&, const BoardFolder&)> command;
    const char* file;  // what it writes into its folder
  } cases[] = {
      {"--list",
       [](FolderWallStore& store, const BoardFolder& out) {
         const int fd = open(out.File("list").c_str(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         return ListWall(store, fd);
       },
       "list"},
      {"--export",
       [](FolderWallStore& store, const BoardFolder& out) {
         return ExportTo(store, out.path().c_str());
       },
       "quipwall.json"},
  };
  for (const Case& c : cases) {
    // A wall edited by hand: the log accounts for none of its rows.
    BoardFolder board, out;
    board.WriteSettings(SettingsText(NumberedWall(), "x"));
    board.Write(BoardFolder::kLog,
                "2026-12-23T14:05:09Z\tadd\t1\tjq\tgone\ta line edited away\n");
    // A save holding the lock, and holding it for as long as this takes.
    const int holder =
        open(board.File(BoardFolder::kSettings).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    FolderWallStore store(board.path().c_str(), kLockForEver);
    EXPECT_EQ(StatusInChild([&] { return c.command(store, out); }), 0) << c.what;
    close(holder);
    EXPECT_NE(out.Read(c.file).find("old12"), std::string::npos) << c.what;
  }
}

}  // namespace
