#include "net/outbound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/import.h"
#include "net/net_test_support.h"

namespace {

constexpr long long kNow = 1798085106 + 60;
const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string One(const std::string& from, int serial) {
  return PacketBytes(kUplink, kWall, "WALLPW",
                     {EchoFrom("21:1/101", serial, from, "via " + from)});
}

// A board whose Receive is its tosser's BSO outbound.
class OutboundBoard : public NetBoard {
 public:
  explicit OutboundBoard(const std::string& address = "21:1/100.1")
      : NetBoard(address, "Password = WALLPW\n", ReceiveKind::kOutbound) {}
};

TEST(Outbound, TakesOnlyTheWallsOwnMailAsItsMailerWould) {
  OutboundBoard board;
  const std::string outb = board.folder.File("outb");
  ASSERT_EQ(mkdir((outb + "/00010064.pnt").c_str(), 0755), 0);
  const std::string mine = outb + "/00010064.pnt/00000001";
  board.folder.Write("outb/00010064.pnt/00000001.hut", One("hut", 1));
  // Packets the tosser left loose, some named by the wall's list.
  for (const char* name : {"del", "trunc", "keep", "skip", "loose", "dash"}) {
    board.folder.Write(std::string("outb/") + name + ".pkt",
                       One(name, static_cast<int>(name[0]) * 100 + name[1]));
  }
  BoardFolder elsewhere;
  elsewhere.Write("secret.pkt", One("secret", 99));
  // A link in the outbound that leads out of it.
  ASSERT_EQ(symlink(elsewhere.File("secret.pkt").c_str(),
                    (outb + "/link.pkt").c_str()),
            0);
  board.folder.Write("outb/00010064.pnt/00000001.flo",
                     "^" + outb + "/del.pkt\r\n#" + outb + "/trunc.pkt\n" +
                         outb + "/keep.pkt\n~" + outb + "/skip.pkt\n!" + outb +
                         "/skip.pkt\n-" + outb + "/dash.pkt\n^" +
                         elsewhere.File("secret.pkt") + "\n^" + outb +
                         "/../outb/loose.pkt\n^" + outb + "/gone.pkt\n^" +
                         outb + "/link.pkt\n");
  // Another node's mail and flags.
  board.folder.Write("outb/00010065.flo", "^" + outb + "/loose.pkt\n");
  board.folder.Write("outb/00010065.out", One("other", 5));

  ImportSummary s;
  ASSERT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow, s),
            0);
  EXPECT_EQ(s.packets, 5);  // hut, del, trunc, keep, dash
  EXPECT_EQ(s.added, 5);
  struct Look {
    std::string path;
    bool exists;
  } looks[] = {
      {mine + ".hut", false},         {mine + ".flo", false},
      {mine + ".bsy", false},         {outb + "/del.pkt", false},
      {outb + "/dash.pkt", false},    {outb + "/trunc.pkt", true},
      {outb + "/keep.pkt", true},     {outb + "/skip.pkt", true},
      {outb + "/loose.pkt", true},    {outb + "/00010065.flo", true},
      {outb + "/00010065.out", true}, {elsewhere.File("secret.pkt"), true},
      {outb + "/link.pkt", true},
  };
  for (const Look& look : looks) {
    EXPECT_EQ(Exists(look.path), look.exists) << look.path;
  }
  EXPECT_EQ(board.folder.Read("outb/trunc.pkt"), "");
  std::vector<std::string> names;
  for (const Entry& entry : board.wall()) names.push_back(entry.name);
  for (const char* from : {"hut", "del", "trunc", "keep", "dash"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), from), names.end()) << from;
  }
  for (const char* from : {"skip", "loose", "other", "secret"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), from), names.end()) << from;
  }
}

TEST(Outbound, LeavesAnAddressAnotherMailerHolds) {
  OutboundBoard board;
  ASSERT_EQ(mkdir(board.folder.File("outb/00010064.pnt").c_str(), 0755), 0);
  board.folder.Write("outb/00010064.pnt/00000001.hut", One("hut", 1));
  struct Case {
    const char* why;
    std::string flag;
    bool taken;
  } cases[] = {
      // A mailer's flag, this process's own (alive): held.
      {"binkd", "12345 binkd\n", false},
      {"alive", "quipwall " + std::to_string(getpid()) + "\n", false},
      // A flag of this program whose process is gone: taken over.
      {"dead", "quipwall 2147483000\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    board.folder.Write("outb/00010064.pnt/00000001.bsy", c.flag);
    ImportSummary s;
    ASSERT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow, s),
              0);
    EXPECT_EQ(s.busy, !c.taken);
    EXPECT_EQ(Exists(board.folder.File("outb/00010064.pnt/00000001.hut")),
              !c.taken);
    if (c.taken) {
      EXPECT_FALSE(Exists(board.folder.File("outb/00010064.pnt/00000001.bsy")));
    } else {
      EXPECT_EQ(board.folder.Read("outb/00010064.pnt/00000001.bsy"), c.flag);
    }
  }
}

TEST(Outbound, MoreMailThanOneRunTakesWaitsForTheNext) {
  struct Case {
    const char* why;
    bool listed;  // named by the point's list, else loose in a plain folder
  } cases[] = {
      {"plain folder", false},
      {"list", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board("21:1/100.1", "Password = WALLPW\n",
                   c.listed ? ReceiveKind::kOutbound : ReceiveKind::kFolder);
    const std::string outb = board.folder.File("outb");
    const std::string list = "outb/00010064.pnt/00000001.flo";
    std::string names;
    for (int i = 0; i <= kMailFileLimit; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "outb/p%04d.pkt", i);
      board.folder.Write(name, One(std::string("p").append(std::to_string(i)), i + 1));
      names.append("^").append(board.folder.File(name)).append("\n");
    }
    if (c.listed) {
      ASSERT_EQ(mkdir((outb + "/00010064.pnt").c_str(), 0755), 0);
      board.folder.Write(list, names);
    }
    struct Run {
      int packets;
      bool more;
      bool lastLeft;  // the last packet by name still there
    } runs[] = {
        // The first names, the list kept for the rest.
        {kMailFileLimit, true, true},
        // The rest, and the list done with.
        {1, false, false},
    };
    for (const Run& run : runs) {
      ImportSummary s;
      ASSERT_EQ(
          ImportNetLines(board.store, board.folder.path().c_str(), kNow, s), 0);
      EXPECT_EQ(s.packets, run.packets);
      EXPECT_EQ(s.more, run.more);
      EXPECT_EQ(Exists(outb + "/p0999.pkt"), false);
      EXPECT_EQ(Exists(outb + "/p1000.pkt"), run.lastLeft);
      if (c.listed) {
        EXPECT_EQ(Exists(board.folder.File(list)), run.more);
      }
    }
    EXPECT_EQ(board.wall()[11].name, "p1000");
  }
}

}  // namespace

namespace {

TEST(Outbound, AnotherZonesMailIsInItsOwnFolder) {
  // The wall in zone 22, its uplink's outbound serving zone 21.
  OutboundBoard board("22:1/100.1");
  const FtnAddress wall{22, 1, 100, 1};
  ASSERT_EQ(mkdir(board.folder.File("outb.016").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(board.folder.File("outb.016/00010064.pnt").c_str(), 0755), 0);
  board.folder.Write("outb.016/00010064.pnt/00000001.out",
                     PacketBytes(kUplink, wall, "WALLPW",
                                 {EchoFrom("22:1/101", 1, "zoned", "hi")}));
  // The same point's name in zone 21's folder is another address's.
  ASSERT_EQ(mkdir(board.folder.File("outb/00010064.pnt").c_str(), 0755), 0);
  board.folder.Write("outb/00010064.pnt/00000001.out", One("wrongzone", 2));
  ImportSummary s;
  ASSERT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow, s),
            0);
  EXPECT_EQ(s.added, 1);
  EXPECT_EQ(board.wall()[11], (Entry{"zoned", "hi"}));
  EXPECT_FALSE(Exists(board.folder.File("outb.016/00010064.pnt/00000001.out")));
  EXPECT_TRUE(Exists(board.folder.File("outb/00010064.pnt/00000001.out")));
}

}  // namespace
