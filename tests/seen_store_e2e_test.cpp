// What was seen, through the import that keeps it: killed, or failed as a
// full disk fails it, at each write, sync, cut and rename of a commit that
// appends and of one that compacts; the store still opens with every id of
// the commits before, and the next run completes it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "net/seen_store.h"
#include "tests/tool_process.h"
#include "tests/wall_fixture.h"

namespace {

constexpr long long kThen = 1798085106;
const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

SeenStore& Store() {
  static SeenStore store;
  return store;
}

std::vector<std::uint64_t> Ids(std::size_t first, std::size_t n) {
  std::vector<std::uint64_t> ids;
  for (std::size_t i = first; i < first + n; ++i) {
    ids.push_back(SeenIdOfMsgId(("21:1/102 " + std::to_string(i)).c_str()));
  }
  return ids;
}

// Commits `ids` into the store of `folder` as one import would.
void Commit(const std::string& folder, const std::vector<std::uint64_t>& ids) {
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.c_str(), kThen), 0);
  for (std::uint64_t id : ids) ASSERT_EQ(store.Add(id, kThen), 0);
  ASSERT_EQ(store.Commit(kThen), 0);
  store.Close();
}

// How many of `ids` the store in `folder` holds; -1 when it does not open.
long Held(const std::string& folder, const std::vector<std::uint64_t>& ids) {
  SeenStore& store = Store();
  const int error = store.Open(folder.c_str(), kThen);
  EXPECT_EQ(error, 0) << "damaged at " << store.damagedAt();
  if (error != 0) return -1;
  long held = 0;
  for (std::uint64_t id : ids) held += store.Contains(id) ? 1 : 0;
  store.Close();
  return held;
}

struct Fault {
  const char* call;
  const char* what;  // strace's inject action
};

struct Shape {
  const char* why;
  std::size_t base, journal;  // the ids before the import, in each part
  bool torn;                  // a commit cut short left its start
};

TEST(SeenStoreCrash, AFaultAtAnyStepKeepsEveryIdCommittedBefore) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  const Shape shapes[] = {
      // The import's commit appends a batch to the journal.
      {"appends", 300, 20, false},
      // What a commit cut short left is cut off first.
      {"cuts a torn tail", 300, 20, true},
      // The journal full: the import's commit writes the file anew.
      {"compacts", 300, kSeenBatchLimit, false},
  };
  const Fault faults[] = {
      {"pwrite64", "signal=SIGKILL"}, {"pwrite64", "error=ENOSPC"},
      {"fsync", "signal=SIGKILL"},    {"fsync", "error=EIO"},
      {"ftruncate", "signal=SIGKILL"}, {"renameat", "signal=SIGKILL"},
      {"renameat", "error=ENOSPC"},   {"write", "error=ENOSPC"},
  };
  std::vector<TestMessage> messages;
  std::vector<std::uint64_t> packetIds;
  for (int serial = 1; serial <= 3; ++serial) {
    messages.push_back(EchoFrom("21:1/101", serial, "net", "line"));
    char msgId[32];
    std::snprintf(msgId, sizeof msgId, "21:1/101 %08x", static_cast<unsigned>(serial));
    packetIds.push_back(SeenIdOfMsgId(msgId));
  }
  const std::string packet = PacketBytes(kUplink, kWall, "WALLPW", messages);
  for (const Shape& shape : shapes) {
    for (const Fault& fault : faults) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(shape.why) + ": " + fault.call + " " + fault.what +
                     " at call " + std::to_string(n));
        NetBoard board;
        const std::string folder = board.folder.path();
        const std::vector<std::uint64_t> before =
            [&] {
              std::vector<std::uint64_t> ids = Ids(0, shape.base);
              const std::vector<std::uint64_t> more = Ids(shape.base, shape.journal);
              ids.insert(ids.end(), more.begin(), more.end());
              return ids;
            }();
        Commit(folder, Ids(0, shape.base));
        Commit(folder, Ids(shape.base, shape.journal));
        if (shape.torn) {
          const std::string bytes = board.folder.Read(kSeenFileName);
          board.folder.Write(kSeenFileName, bytes + std::string(kSeenBatchMagic, 4) + "\3");
        }
        board.folder.Write("outb/00000001.pkt", packet);

        const std::string log = folder + "/strace.log";
        const ToolReport faulted = RunTool(
            {strace, "-f", "-o", log, "-e", std::string("trace=") + fault.call, "-e",
             std::string("inject=") + fault.call + ":" + fault.what + ":when=" +
                 std::to_string(n),
             QUIPWALL_BINARY, "--import"},
            folder, std::chrono::seconds(60), {"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(faulted.finished);
        const std::string trace = board.folder.Read("strace.log");
        const bool struck = trace.find("(INJECTED)") != std::string::npos ||
                            trace.find("killed by SIGKILL") != std::string::npos;
        EXPECT_EQ(Held(folder, before), static_cast<long>(before.size()));

        const ToolReport again =
            RunTool({QUIPWALL_BINARY, "--import"}, folder, std::chrono::seconds(60));
        EXPECT_EQ(again.code, 0) << again.output;
        EXPECT_EQ(Held(folder, before), static_cast<long>(before.size()));
        EXPECT_EQ(Held(folder, packetIds), static_cast<long>(packetIds.size()));
        if (HasFailure() || !struck) break;  // past the last such call
        ASSERT_LT(n, 100) << "more calls than an import makes";
      }
    }
  }
}

}  // namespace
