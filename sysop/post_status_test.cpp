#include "sysop/post_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/net_test_support.h"
#include "sysop/sysop_commands.h"

namespace {

constexpr long long kNow = 1798085106 + 60;

// What --list says at the end of the wall's newest row.
std::string NewestRowEnd(NetBoard& board) {
  const std::string listed = board.folder.File("listed");
  const int fd = open(listed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_EQ(ListWall(board.files, board.folder.path().c_str(), fd), 0);
  close(fd);
  std::string text = board.folder.Read("listed");
  text.pop_back();
  text = text.substr(text.rfind('\n') + 1);  // row 12
  const std::size_t node = text.find("  node ");
  return node == std::string::npos ? text : text.substr(node);
}

TEST(PostStatus, ListSaysWhetherACallersLineWasSentAndWhen) {
  NetBoard board;
  WallEntry entry{};
  std::strcpy(entry.name, "caller");
  std::strcpy(entry.text, "to the network");
  ASSERT_EQ(board.store.Add(entry, {3, "jq", nullptr}).error, 0);
  // Recorded by the door: it waits.
  EXPECT_EQ(NewestRowEnd(board), "  node 3  jq  waits to be sent");
  // Taken in by an import that cannot write into Send: it waits still.
  ASSERT_EQ(rmdir(board.folder.File("in").c_str()), 0);
  ImportSummary s;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ImportNetLines(board.files, board.folder.path().c_str(), kNow, s), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(WaitingPosts(board.folder.path()), 1);
  EXPECT_EQ(NewestRowEnd(board), "  node 3  jq  waits to be sent");
  // Written into Send by the next.
  ASSERT_EQ(mkdir(board.folder.File("in").c_str(), 0755), 0);
  EXPECT_EQ(ImportNetLines(board.files, board.folder.path().c_str(), kNow + 60, s), 0);
  EXPECT_EQ(s.posted, 1);
  EXPECT_EQ(NewestRowEnd(board), "  node 3  jq  sent 2026-12-24T04:07:06Z");
  // A line from another board is no post of this one.
  board.folder.Write("outb/a.pkt",
                     PacketBytes({21, 1, 100, 0}, {21, 1, 100, 1}, "WALLPW",
                                 {EchoFrom("21:1/101", 1, "ann", "from afar",
                                           "24 Dec 26  04:07:30")}));
  EXPECT_EQ(ImportNetLines(board.files, board.folder.path().c_str(), kNow + 120, s), 0);
  EXPECT_EQ(NewestRowEnd(board).find(" sent"), std::string::npos);
  // Off the network, --list says nothing of posts.
  ASSERT_EQ(unlink(board.folder.File("QUIPWALL.FTN").c_str()), 0);
  std::strcpy(entry.text, "off the network");
  ASSERT_EQ(board.store.Add(entry, {3, "jq", nullptr}).error, 0);
  EXPECT_EQ(NewestRowEnd(board), "  node 3  jq");
}

}  // namespace
