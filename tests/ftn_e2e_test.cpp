// Two boards of one FTN network on 127.0.0.1, each with Debian's binkd and
// crashmail, the wall a point of each: a line goes from one board's wall to
// the other's through the boards' own mailer and tosser.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/board_folder.h"
#include "tests/ftn_network.h"

namespace {

using namespace std::chrono_literals;

// Each step is a file one program leaves for the next; how long one may
// take on a loaded machine before the run counts as stuck.
constexpr auto kStep = std::chrono::seconds(60);

class TwoBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FtnToolsInstalled()) {
      GTEST_SKIP() << "binkd and crashmail are not installed (apt-get install binkd "
                      "crashmail): the two-board network is not tried";
    }
    a_.Link(b_);
    b_.Link(a_);
    ASSERT_TRUE(a_.StartMailer());
    ASSERT_TRUE(b_.StartMailer());
  }

  // What `from`'s tosser exports for `to`, carried by the mailers into
  // `to`'s inbound and tossed there: `to`'s wall then has mail waiting.
  void Carry(FtnBoard& from, FtnBoard& to, int toNode) {
    from.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(from.FloFor(toNode)); }, kStep))
        << "the tosser exported nothing for " << to.Address();
    from.Poll();
    ASSERT_TRUE(WaitUntil([&] { return !FilesEndingIn(to.Inbound(), ".pkt").empty(); }, kStep))
        << "the mailer carried nothing to " << to.Address();
    to.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(to.WallFlo()); }, kStep))
        << "the tosser left nothing for the wall " << to.WallAddress();
  }

  static bool Exists(const std::string& path) { return ReadWholeFile(path) != "<missing>"; }

  FtnBoard a_{"A", 100};
  FtnBoard b_{"B", 101};
};

// The harness itself, before the wall takes part: a message another program
// writes as the wall's point reaches the other board's wall point.
TEST_F(TwoBoards, CarriesAPointsMessageToTheOtherBoardsPoint) {
  {
    BoardFolder scratch;
    scratch.Write("text", "hello from A\n");
    const ToolReport wrote =
        RunTool({"crashwrite", "DIR", a_.Inbound(), "FROMNAME", "ann", "FROMADDR",
                 a_.WallAddress(), "TONAME", "All", "TOADDR", a_.Address(), "SUBJECT", "wall",
                 "AREA", FtnBoard::kArea, "ORIGIN", a_.Origin(), "TEXT", scratch.File("text"),
                 "PKTFROMADDR", a_.WallAddress(), "PKTTOADDR", a_.Address(), "PASSWORD",
                 FtnBoard::kWallPassword},
                a_.Root(), kStep);
    ASSERT_TRUE(wrote.finished && wrote.code == 0) << wrote.output;
  }
  Carry(a_, b_, 101);
  ASSERT_FALSE(HasFailure());
  const std::string list = ReadWholeFile(b_.WallFlo());
  ASSERT_EQ(list.front(), '^') << list;
  const std::string packet = ReadWholeFile(list.substr(1, list.find('\n') - 1));
  EXPECT_NE(packet.find("hello from A"), std::string::npos) << packet;
}

}  // namespace
