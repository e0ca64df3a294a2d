#include "net/outbound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "net/import.h"
#include "net/net_test_support.h"

namespace {

// A minute past 04:05:06 UTC on 24 December 2026.
constexpr long long kNow = 1798085106 + 60;
const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

// lstat looks at the name itself, so a symbolic link counts as present whatever it points to, and
// a dangling one still would.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// One packet from the uplink to the wall holding a single message. Its text repeats the handle, so
// an entry on the wall can be traced to the file it came from.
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

namespace {

// Receive folders as sysops and other boards leave them: what the import
// reads, leaves and sets aside, its status and what it says.
TEST(Outbound, ReceiveFoldersAsTheyAreFound) {
  const std::string pnt = "outb/00010064.pnt/";
  struct Case {
    const char* why;
    ReceiveKind kind;
    std::function<void(const BoardFolder&)> setUp;
    int status;
    int added;
    std::vector<std::string> kept;  // still there, as they were
    std::vector<std::string> gone;
    std::string errors;  // all of stderr, the board's folder as $
    const char* address = "21:1/100.1";  // the wall's
  } cases[] = {
      // A plain folder is read as one whatever names another board sends
      // into it: a flag of the outbound's, a list named as the wall's.
      {"a try flag in a plain folder", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         f.Write("outb/00000000.try", "");
         f.Write("outb/a.pkt", One("a", 1));
       },
       0, 1, {"outb/00000000.try"}, {"outb/a.pkt"}, ""},
      {"a list named as the wall's in a plain folder", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         f.Write("outb/victim.dat",
                 PacketBytes(kUplink, {21, 1, 102, 0}, "WALLPW",
                             {EchoFrom("21:1/101", 2, "victim", "read")}));
         f.Write("outb/00010066.flo", "^" + f.File("outb/victim.dat") + "\n");
       },
       0, 0, {"outb/victim.dat", "outb/00010066.flo"}, {}, "", "21:1/102"},
      // What it leaves takes no place: the wall's own packet, last by name
      // behind a thousand for another address, is read in the first run.
      {"a thousand packets for another address first", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         const std::string other = PacketBytes(
             kUplink, {21, 1, 100, 2}, "WALLPW",
             {EchoFrom("21:1/101", 3, "other", "not ours")});
         for (int i = 0; i < kMailFileLimit; ++i) {
           char name[32];
           std::snprintf(name, sizeof name, "outb/a%04d.pkt", i);
           f.Write(name, other);
         }
         f.Write("outb/z.pkt", One("z", 4));
       },
       0, 1, {"outb/a0000.pkt", "outb/a0999.pkt"}, {"outb/z.pkt"}, ""},
      // Never waiting on what is no regular file.
      {"a FIFO as the wall's list", ReceiveKind::kOutbound,
       [&pnt](const BoardFolder& f) {
         mkdir(f.File(pnt).c_str(), 0755);
         mkfifo(f.File(pnt + "00000001.flo").c_str(), 0644);
         f.Write(pnt + "00000001.hut", One("hut", 5));
       },
       1, 1, {pnt + "00000001.flo"}, {pnt + "00000001.hut"},
       "quipwall: $/" + pnt +
           "00000001.flo: is no regular file: not read as a list\n"},
      {"a FIFO as the wall's busy flag", ReceiveKind::kOutbound,
       [&pnt](const BoardFolder& f) {
         mkdir(f.File(pnt).c_str(), 0755);
         mkfifo(f.File(pnt + "00000001.bsy").c_str(), 0644);
         f.Write(pnt + "00000001.hut", One("hut", 5));
       },
       0, 0, {pnt + "00000001.hut", pnt + "00000001.bsy"}, {}, ""},
      {"a FIFO as a packet", ReceiveKind::kFolder,
       [](const BoardFolder& f) { mkfifo(f.File("outb/fifo.pkt").c_str(), 0644); },
       0, 0, {"outb/fifo.pkt"}, {}, ""},
      // A file its list names with no prefix stays as it is, packet or not.
      {"a nodelist the list leaves", ReceiveKind::kOutbound,
       [&pnt](const BoardFolder& f) {
         mkdir(f.File(pnt).c_str(), 0755);
         f.Write("outb/nodelist.z12", "PK\3\4 a nodelist, zipped");
         f.Write(pnt + "00000001.flo", f.File("outb/nodelist.z12") + "\n");
       },
       0, 0, {"outb/nodelist.z12"}, {pnt + "00000001.flo"}, ""},
      // A bad packet's name, printed: no byte of it reaches the terminal as
      // a control.
      {"a name of escape sequences", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         f.Write("outb/a\x1b]0;x\x07\x1b[2J.pkt", "not a packet at all");
       },
       0, 0, {}, {"outb/a\x1b]0;x\x07\x1b[2J.pkt"},
       "quipwall: $/outb/a\\x1b]0;x\\x07\\x1b[2J.pkt: not a Type 2 or 2+ "
       "packet, nor a bundle; moved to QUIPWALL.BAD/a\\x1b]0;x\\x07\\x1b[2J.pkt\n"},
      // Nowhere to set it aside: the sysop's to mend, status 1, the file
      // where it was.
      {"no bad folder to move into", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         f.Write("QUIPWALL.BAD", "a file where the folder goes");
         f.Write("outb/x.pkt", "not a packet");
       },
       1, 0, {"outb/x.pkt"}, {},
       "quipwall: $/outb/x.pkt: not a Type 2 or 2+ packet, nor a bundle; not set "
       "aside: Not a directory\n"},
      // A name taken in the bad folder: the second gets a number, the first
      // stays.
      {"a bad packet's name taken", ReceiveKind::kFolder,
       [](const BoardFolder& f) {
         mkdir(f.File("QUIPWALL.BAD").c_str(), 0755);
         f.Write("QUIPWALL.BAD/x.pkt", "the first");
         f.Write("outb/x.pkt", "the second");
       },
       0, 0, {"QUIPWALL.BAD/x.pkt"}, {"outb/x.pkt"},
       "quipwall: $/outb/x.pkt: not a Type 2 or 2+ packet, nor a bundle; moved "
       "to QUIPWALL.BAD/x.pkt.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board(c.address, "Password = WALLPW\n", c.kind);
    c.setUp(board.folder);
    // What each file kept holds (a FIFO is never read: it would wait).
    const auto held = [&board](const std::string& name) {
      struct stat st {};
      if (lstat(board.folder.File(name).c_str(), &st) != 0) return std::string("<missing>");
      return S_ISREG(st.st_mode) ? board.folder.Read(name) : std::string("<no file>");
    };
    std::vector<std::string> before;
    for (const std::string& name : c.kept) before.push_back(held(name));
    testing::internal::CaptureStderr();
    alarm(120);  // a hang guard: a run that waits on a FIFO never ends
    ImportSummary s;
    const int status =
        ImportNetLines(board.store, board.folder.path().c_str(), kNow, s);
    alarm(0);
    std::string errors = testing::internal::GetCapturedStderr();
    for (std::size_t at; (at = errors.find(board.folder.path())) != std::string::npos;) {
      errors.replace(at, board.folder.path().size(), "$");
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(errors, c.errors);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(held(c.kept[i]), before[i]) << c.kept[i];
    }
    for (const std::string& name : c.gone) {
      EXPECT_FALSE(Exists(board.folder.File(name))) << name;
    }
  }
}

// A bad packet on another file system than the wall is never copied (a
// copy can fill the wall's disk, and half a copy stays): it is marked where
// it lies, and no run reads it again.
TEST(Outbound, ABadPacketOnAnotherFileSystemStaysWhereItLiesMarked) {
  NetBoard board;
  char receive[] = "/dev/shm/quipwall-receive.XXXXXX";
  struct stat wall {}, shm {};
  if (stat("/dev/shm", &shm) != 0 || mkdtemp(receive) == nullptr ||
      stat(board.folder.path().c_str(), &wall) != 0 || wall.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no writable /dev/shm on another file system than the temp dir";
  }
  const std::string folder = receive;
  board.folder.Write("QUIPWALL.FTN",
                     "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
                     "Send = in\nReceive = " + folder +
                         "\nReceiveKind = folder\nOrigin = Test Board\n");
  // Larger than a packet may be (sparse: it takes no room).
  const std::string bad = folder + "/bad.pkt";
  const int fd = open(bad.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kPacketSizeLimit + 1), 0);
  close(fd);
  for (int run = 0; run < 2; ++run) {
    ImportSummary s;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow, s), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.bad, run == 0 ? 1 : 0);
    if (run == 0) {
      EXPECT_EQ(errors, "quipwall: " + bad + ": larger than 8 MB, not read; moved to " +
                            bad + ".bad\n");
    }
  }
  EXPECT_FALSE(Exists(bad));
  EXPECT_TRUE(Exists(bad + ".bad"));
  EXPECT_FALSE(Exists(board.folder.File("QUIPWALL.BAD/bad.pkt")));
  EXPECT_NE(board.folder.Read("QUIPWALL.LOG").find("\tbad\t-\t-\t" + bad + ".bad\t"),
            std::string::npos)
      << board.folder.Read("QUIPWALL.LOG");
  unlink((bad + ".bad").c_str());
  rmdir(receive);
}

}  // namespace
