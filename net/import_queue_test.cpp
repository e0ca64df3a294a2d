#include "net/import_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "files/file_io.h"
#include "tests/board_folder.h"

namespace {

// Whether a start joining now would take the waiting place.
bool PlaceIsFree(const BoardFolder& folder) {
  ImportQueue probe;
  bool taken = false;
  EXPECT_EQ(probe.Join(folder.path().c_str(), taken), 0);
  return taken;
}

TEST(ImportQueue, ThePlaceIsOneStartsUntilItLeaves) {
  BoardFolder folder;
  ImportQueue first;
  bool taken = false;
  ASSERT_EQ(first.Join(folder.path().c_str(), taken), 0);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(PlaceIsFree(folder));
  first.Leave();
  EXPECT_TRUE(PlaceIsFree(folder));
  // The file stays for the next start to lock.
  EXPECT_EQ(folder.Read(kImportQueueFileName), "");
}

TEST(ImportQueue, AStartBehindTheWaitingOneEndsOnceThatOneRuns) {
  BoardFolder folder;
  ImportQueue waiting, behind;
  bool taken = false;
  ASSERT_EQ(waiting.Join(folder.path().c_str(), taken), 0);
  ASSERT_TRUE(taken);
  ASSERT_EQ(behind.Join(folder.path().c_str(), taken), 0);
  ASSERT_FALSE(taken);
  // The waiting start has the network's lock now, and lets its place go.
  waiting.Leave();
  EXPECT_EQ(behind.WaitForTheRunAhead(60 * 1000), 0);
  // It keeps no place: the next start waits behind the run under way.
  EXPECT_TRUE(PlaceIsFree(folder));
}

TEST(ImportQueue, AWaitForARunThatNeverBeginsRunsOut) {
  BoardFolder folder;
  ImportQueue waiting, behind;
  bool taken = false;
  ASSERT_EQ(waiting.Join(folder.path().c_str(), taken), 0);
  ASSERT_EQ(behind.Join(folder.path().c_str(), taken), 0);
  ASSERT_FALSE(taken);
  EXPECT_EQ(behind.WaitForTheRunAhead(20), EWOULDBLOCK);
  waiting.Leave();
  EXPECT_TRUE(PlaceIsFree(folder));
}

// The import run as another user than the one that made the file, as the
// door's user and the tosser's may both run it.
TEST(ImportQueue, AnotherUsersFileTakesThePlaceToo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  BoardFolder folder;
  chmod(folder.path().c_str(), 0777);
  ImportQueue made;
  bool taken = false;
  ASSERT_EQ(made.Join(folder.path().c_str(), taken), 0);
  made.Leave();
  chmod(folder.File(kImportQueueFileName).c_str(), 0644);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    ImportQueue queue;
    bool next = false;
    _exit(queue.Join(folder.path().c_str(), next) == 0 && next ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ImportQueue, APlaceThatCannotBeLockedIsAFault) {
  const struct {
    const char* label;
    std::function<std::string(const BoardFolder&)> folder;  // the imports'
    int error;
  } cases[] = {
      {"a folder that is gone",
       [](const BoardFolder& f) { return f.path() + "/gone"; }, ENOENT},
      {"a folder in the file's place",
       [](const BoardFolder& f) {
         mkdir(f.File(kImportQueueFileName).c_str(), 0755);
         return f.path();
       },
       kNotARegularFile},
      // Opened without waiting for a writer that never comes.
      {"a FIFO in the file's place",
       [](const BoardFolder& f) {
         mkfifo(f.File(kImportQueueFileName).c_str(), 0600);
         return f.path();
       },
       kNotARegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BoardFolder board;
    const std::string folder = c.folder(board);
    ImportQueue queue;
    bool taken = true;
    EXPECT_EQ(queue.Join(folder.c_str(), taken), c.error);
    EXPECT_FALSE(taken);
    EXPECT_EQ(queue.WaitForTheRunAhead(1), EBADF);
  }
}

}  // namespace
