// Imports started while one runs, as a timer, a path unit and a mailer's
// exec start them on a busy board: one more run, however many pile up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/import_queue.h"
#include "net/net_test_support.h"
#include "net/state_file.h"
#include "tests/tool_process.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

// How long an import may take on a loaded machine before it counts as
// stuck: a safety net, never what the test checks.
constexpr auto kHang = std::chrono::seconds(120);

// The summary of a start whose work the queued import takes.
constexpr const char* kQueued =
    "quipwall: import: 0 lines posted, 0 packets read, 0 lines added, 0 seen "
    "before, 0 refused, 0 bad; one import is queued already, and takes in all "
    "there is\n";

// True once strace's trace `path` shows a try at the lock of `file` that
// found it held.
bool TriedAndFoundHeld(const std::string& path, const std::string& file) {
  return ReadWholeFile(path).find(file + ">, LOCK_EX|LOCK_NB) = -1 EAGAIN") !=
         std::string::npos;
}

TEST(ImportQueue, StartsThatPileUpWhileOneRunsLeaveOneMoreRun) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  NetBoard board;
  WallEntry entry{};
  std::strcpy(entry.name, "ann");
  std::strcpy(entry.text, "saved while the import ran");
  ASSERT_EQ(board.store.Add(entry, LineAuthor{}).error, 0);
  ASSERT_EQ(WaitingPosts(board.folder.path()), 1);

  // The run under way holds the network's lock; the test holds it for it.
  const int running =
      open(board.folder.File(kNetStateFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(running, 0);
  ASSERT_EQ(flock(running, LOCK_EX), 0);

  // Traced to see each start try the locks; a leak check cannot run under a
  // tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"};
  constexpr int kStarts = 3;
  ToolReport reports[kStarts];
  std::vector<std::thread> starts;
  auto start = [&](int k) {
    starts.emplace_back([&, k] {
      reports[k] = RunTool({strace, "-f", "-y", "-e", "trace=flock", "-o",
                            board.folder.File("trace" + std::to_string(k)),
                            QUIPWALL_BINARY, "--import"},
                           board.folder.path(), kHang, environment);
    });
  };
  const std::string trace0 = board.folder.File("trace0");
  // The first waits for the network's lock in the queue's place; the others
  // find that place taken.
  start(0);
  EXPECT_TRUE(WaitUntil([&] { return TriedAndFoundHeld(trace0, kNetStateFileName); }, kHang));
  for (int k = 1; k < kStarts; ++k) {
    start(k);
    const std::string trace = board.folder.File("trace" + std::to_string(k));
    EXPECT_TRUE(WaitUntil([&] { return TriedAndFoundHeld(trace, kImportQueueFileName); }, kHang));
  }
  flock(running, LOCK_UN);
  close(running);
  for (std::thread& t : starts) t.join();

  EXPECT_TRUE(reports[0].finished);
  EXPECT_EQ(reports[0].code, 0) << reports[0].output;
  EXPECT_EQ(reports[0].output,
            "quipwall: import: 1 lines posted, 0 packets read, 0 lines added, 0 seen "
            "before, 0 refused, 0 bad\n");
  for (int k = 1; k < kStarts; ++k) {
    SCOPED_TRACE("start " + std::to_string(k));
    EXPECT_TRUE(reports[k].finished);
    EXPECT_EQ(reports[k].code, 0);
    EXPECT_EQ(reports[k].output, kQueued);
  }
  EXPECT_EQ(WaitingPosts(board.folder.path()), 0);
  EXPECT_EQ(FilesEndingIn(board.folder.File("in"), ".pkt").size(), 1u);
}

}  // namespace
