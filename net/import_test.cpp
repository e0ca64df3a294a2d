#include "net/import.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "net/net_test_support.h"

namespace {

constexpr long long kNow = 1798085106 + 60;  // a minute after the dates
const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

ImportSummary Import(NetBoard& board, int expectedStatus = 0) {
  ImportSummary summary;
  EXPECT_EQ(
      ImportNetLines(board.store, board.folder.path().c_str(), kNow, summary),
      expectedStatus);
  return summary;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(Import, EachKindOfPacketAsItShouldBe) {
  const TestMessage hello = EchoFrom("21:1/101", 1, "ann", "hello");
  const std::string good = PacketBytes(kUplink, kWall, "WALLPW", {hello});
  struct Case {
    const char* why;
    std::string packet;
    int added, seen, refused, bad;
    bool left;     // still where it was
    Entry bottom;  // the wall's newest line after
  } cases[] = {
      {"good", good, 1, 0, 0, 0, false, {"ann", "hello"}},
      // The password's case does not count; a wrong or missing one does.
      {"password case",
       PacketBytes(kUplink, kWall, "wallpw", {hello}),
       1,
       0,
       0,
       0,
       false,
       {"ann", "hello"}},
      {"wrong password",
       PacketBytes(kUplink, kWall, "NOPE", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"}},
      {"no password",
       PacketBytes(kUplink, kWall, "", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"}},
      // A sender refused: the packet; an origin refused: the message.
      {"refused sender",
       PacketBytes({21, 1, 666, 0}, kWall, "WALLPW", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"}},
      {"refused origin",
       PacketBytes(kUplink, kWall, "WALLPW",
                   {EchoFrom("21:5/7", 1, "spam", "buy now"), hello}),
       1,
       0,
       1,
       0,
       false,
       {"ann", "hello"}},
      // Not a packet, cut short, too large, not for the wall.
      {"an archive",
       "PK\3\4" + std::string(200, 'z'),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"}},
      {"cut short",
       good.substr(0, good.size() - 2) + good.substr(58, 80),
       1,
       0,
       0,
       1,
       false,
       {"ann", "hello"}},
      {"not for the wall",
       PacketBytes(kUplink, {21, 1, 100, 2}, "WALLPW", {hello}),
       0,
       0,
       0,
       0,
       true,
       {"old12", "old line 12"}},
      // Another area skipped; the wall's own line back, seen.
      {"other area",
       PacketBytes(kUplink, kWall, "WALLPW",
                   {TestMessage{"bob", "AREA:OTHER\rnot ours\r", "x"}}),
       0,
       0,
       0,
       0,
       false,
       {"old12", "old line 12"}},
      {"own line back",
       PacketBytes(kUplink, kWall, "WALLPW",
                   {EchoFrom("21:1/100.1", 7, "me", "mine")}),
       0,
       1,
       0,
       0,
       false,
       {"old12", "old line 12"}},
      // Another board's colour codes and UTF-8, cleaned as typed text.
      {"cleaned",
       PacketBytes(kUplink, kWall, "WALLPW",
                   {TestMessage{"|09k\x1b[1mit",
                                "AREA:QUIPWALL\r\001MSGID: 21:1/102 1\r"
                                "\001CHRS: UTF-8 4\r|15caf\xC3\xA9 \001Hmore "
                                "text than a wall line can ever hold\r",
                                "24 Dec 26  04:05:06"}}),
       1,
       0,
       0,
       0,
       false,
       {"kit", "caf\x82 more text than a wall line can"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board("21:1/100.1",
                   "Password = WALLPW\nRefuse = 21:1/666 21:5/*\n");
    const std::string packet = board.folder.File("outb/12345678.pkt");
    board.folder.Write("outb/12345678.pkt", c.packet);
    const ImportSummary s = Import(board);
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(s.seen, c.seen);
    EXPECT_EQ(s.refused, c.refused);
    EXPECT_EQ(s.bad, c.bad);
    EXPECT_EQ(Exists(packet), c.left);
    EXPECT_EQ(Exists(board.folder.File("QUIPWALL.BAD/12345678.pkt")),
              c.bad > 0);
    EXPECT_EQ(board.wall()[11], c.bottom);
  }
}

TEST(Import, TooLargeAPacketIsMovedUnread) {
  NetBoard board;
  const std::string packet = board.folder.File("outb/big.pkt");
  const int fd = open(packet.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kPacketSizeLimit + 1), 0);  // sparse: no disk used
  close(fd);
  const ImportSummary s = Import(board);
  EXPECT_EQ(s.bad, 1);
  EXPECT_TRUE(Exists(board.folder.File("QUIPWALL.BAD/big.pkt")));
}

TEST(Import, EveryMessageOnceInPostingOrderWhateverTheArrival) {
  NetBoard board;
  // Posted 04:05:10, 04:05:08, and two in one second told apart by MSGID.
  const TestMessage late =
      EchoFrom("21:1/101", 1, "late", "x", "24 Dec 26  04:05:10");
  const TestMessage early =
      EchoFrom("21:1/101", 2, "early", "x", "24 Dec 26  04:05:08");
  const TestMessage tieLow =
      EchoFrom("21:1/101", 9, "tielow", "x", "24 Dec 26  04:05:09");
  const TestMessage tieHigh =
      EchoFrom("21:1/102", 1, "tiehigh", "x", "24 Dec 26  04:05:09");
  const TestMessage ancient =
      EchoFrom("21:1/101", 3, "ancient", "x", "01 Jan 99  00:00:00");

  // Eight lines first, so that every row of the wall has its rank.
  std::vector<TestMessage> first;
  for (int i = 1; i <= 8; ++i) {
    first.push_back(EchoFrom("21:1/103", i, "fill" + std::to_string(i), "x",
                             "24 Dec 26  04:00:0" + std::to_string(i)));
  }
  first.push_back(late);
  first.push_back(tieHigh);
  board.folder.Write("outb/a.pkt",
                     PacketBytes(kUplink, kWall, "WALLPW", first));
  ImportSummary s = Import(board);
  EXPECT_EQ(s.added, 10);
  // The same messages again, through a second link, with new ones.
  board.folder.Write("outb/b.pkt", PacketBytes(kUplink, kWall, "WALLPW",
                                               {tieHigh, early, tieLow, late}));
  board.folder.Write("outb/c.pkt",
                     PacketBytes(kUplink, kWall, "WALLPW", {late}));
  s = Import(board);
  EXPECT_EQ(s.packets, 2);
  EXPECT_EQ(s.added, 2);
  EXPECT_EQ(s.seen, 3);
  const Wall wall = board.wall();
  std::vector<std::string> names;
  for (const Entry& entry : wall) names.push_back(entry.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"fill1", "fill2", "fill3", "fill4",
                                      "fill5", "fill6", "fill7", "fill8",
                                      "early", "tielow", "tiehigh", "late"}));
  // A line older than the whole wall never enters.
  board.folder.Write("outb/d.pkt",
                     PacketBytes(kUplink, kWall, "WALLPW", {ancient}));
  s = Import(board);
  EXPECT_EQ(s.added, 0);
  EXPECT_EQ(s.older, 1);
  EXPECT_EQ(board.wall(), wall);

  // Each line entered once in the log, as a line from its board.
  const std::string log = board.folder.Read("QUIPWALL.LOG");
  EXPECT_NE(log.find("\tnet\t21:1/102\t2026-12-24T04:05:09Z\ttiehigh\tx\n"),
            std::string::npos)
      << log;
  std::size_t count = 0;
  for (std::size_t at = log.find("\tlate\t"); at != std::string::npos;
       at = log.find("\tlate\t", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

}  // namespace

namespace {

// A sysop's removal of the newest row, as --remove makes it.
class RemoveNewest final : public WallChange {
 public:
  void Apply(WallList& list, long long, LogBatch&) override {
    for (int n = kWallSize; n > 1; --n) list.Entry(n) = list.Entry(n - 1);
    list.Entry(1) = WallEntry{};
  }
};

}  // namespace

namespace {

std::string DateOf(long long seconds) {
  char date[20];
  FormatPackedDate(seconds, date);
  return date;
}

int ImportAt(NetBoard& board, long long now, ImportSummary& summary) {
  return ImportNetLines(board.files, board.folder.path().c_str(), now,
                        summary);
}

std::size_t PacketsPosted(const NetBoard& board) {
  std::size_t count = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(
      opendir(board.folder.File("in").c_str()), closedir);
  while (dir && readdir(dir.get()) != nullptr) ++count;
  return count - 2;  // "." and ".."
}

// Another board's clock ahead, a sign written wrong, a zone left out: a
// wall full of such lines still shows a caller's line, saved after them,
// at the bottom, and takes the lines that arrive meanwhile.
TEST(Import, ACallersLineStaysOnItsWallWhateverTheNetworkDatesAhead) {
  const long long saved = static_cast<long long>(std::time(nullptr));
  const long long before = saved - 600;  // the import before the save
  for (const long long ahead : {3 * 3600LL, 23 * 3600LL}) {
    SCOPED_TRACE(ahead);
    NetBoard board;
    std::vector<TestMessage> early;
    for (int i = 1; i <= 12; ++i) {
      early.push_back(EchoFrom("21:1/101", i, "ahead" + std::to_string(i),
                               "x", DateOf(before + ahead + i)));
    }
    board.folder.Write("outb/a.pkt",
                       PacketBytes(kUplink, kWall, "WALLPW", early));
    ImportSummary s;
    ASSERT_EQ(ImportAt(board, before, s), 0);
    EXPECT_EQ(s.added, 12);

    WallEntry entry{};
    std::strcpy(entry.name, "caller");
    std::strcpy(entry.text, "saved now");
    ASSERT_EQ(board.store.Add(entry, {}).error, 0);
    board.folder.Write(
        "outb/b.pkt",
        PacketBytes(kUplink, kWall, "WALLPW",
                    {EchoFrom("21:1/102", 1, "between", "x", DateOf(before + 60)),
                     EchoFrom("21:1/102", 2, "between2", "x",
                              DateOf(before + 61))}));
    ASSERT_EQ(ImportAt(board, saved, s), 0);
    EXPECT_EQ(s.added, 2);
    EXPECT_EQ(s.older, 0);
    EXPECT_EQ(s.posted, 1);
    const Wall wall = board.wall();
    EXPECT_EQ(wall[11], (Entry{"caller", "saved now"}));
    EXPECT_EQ(wall[9], (Entry{"between", "x"}));
    EXPECT_EQ(wall[10], (Entry{"between2", "x"}));
    EXPECT_EQ(PacketsPosted(board), 1u);
  }
}

// Known by what it says: its origin, date, sender and text; the lines each
// link adds differ.
TestMessage WithoutMsgId(const std::string& routing) {
  TestMessage m;
  m.from = "ann";
  m.text = "AREA:QUIPWALL\r\001TZUTC: 0000\rno id here\r--- x\r * Origin: B "
           "(21:1/101)\r" +
           routing;
  return m;
}

TEST(Import, AMessageWithoutAMsgIdThroughTwoLinksEntersOnce) {
  NetBoard board;
  board.folder.Write(
      "outb/a.pkt",
      PacketBytes(kUplink, kWall, "WALLPW",
                  {WithoutMsgId("SEEN-BY: 1/100 101\r\001PATH: 1/101\r")}));
  board.folder.Write(
      "outb/b.pkt",
      PacketBytes({21, 1, 102, 0}, kWall, "WALLPW",
                  {WithoutMsgId("SEEN-BY: 1/100 102 103\r\001PATH: 1/103 1/102\r"
                                "\001Via 21:1/102 @20261224\r")}));
  const ImportSummary s = Import(board);
  EXPECT_EQ(s.added, 1);
  EXPECT_EQ(s.seen, 1);
  // The text itself still tells one message from another.
  board.folder.Write(
      "outb/c.pkt",
      PacketBytes(kUplink, kWall, "WALLPW",
                  {TestMessage{"ann",
                               "AREA:QUIPWALL\r\001TZUTC: 0000\rno id there\r"
                               "--- x\r * Origin: B (21:1/101)\r",
                               "24 Dec 26  04:05:06"}}));
  EXPECT_EQ(Import(board).added, 1);
}

TEST(Import, ALineTheSysopRemovedNeverComesBackWithOrWithoutAMsgId) {
  const TestMessage cases[] = {EchoFrom("21:1/101", 1, "troll", "rude"),
                               WithoutMsgId("SEEN-BY: 1/100\r")};
  for (const TestMessage& message : cases) {
    SCOPED_TRACE(message.text);
    NetBoard board;
    board.folder.Write("outb/a.pkt",
                       PacketBytes(kUplink, kWall, "WALLPW", {message}));
    EXPECT_EQ(Import(board).added, 1);
    RemoveNewest removal;
    ASSERT_EQ(board.files.Change(removal).error, 0);
    const Wall removed = board.wall();
    // The same message again, through another link.
    TestMessage again = message;
    again.text += "SEEN-BY: 1/100 105\r";
    board.folder.Write("outb/b.pkt",
                       PacketBytes(kUplink, kWall, "WALLPW", {again}));
    const ImportSummary s = Import(board);
    EXPECT_EQ(s.added, 0);
    EXPECT_EQ(s.seen, 1);
    EXPECT_EQ(board.wall(), removed);
  }
}

// An import that stopped once the wall was stored, before its state and
// what it saw: the packet read again adds its line once, and the line takes
// its rank back.
TEST(Import, ALineOnTheWallIsKnownAgainAfterAnImportStoppedBeforeItsState) {
  const TestMessage cases[] = {EchoFrom("21:1/101", 1, "ann", "once"),
                               WithoutMsgId("SEEN-BY: 1/100\r")};
  for (const TestMessage& message : cases) {
    SCOPED_TRACE(message.text);
    NetBoard board;
    board.folder.Write("outb/a.pkt",
                       PacketBytes(kUplink, kWall, "WALLPW",
                                   {EchoFrom("21:1/103", 1, "first", "x")}));
    Import(board);
    const std::string state = board.folder.Read(kNetStateFileName);
    const std::string seen = board.folder.Read(kSeenFileName);
    const std::string packet = PacketBytes(kUplink, kWall, "WALLPW", {message});
    board.folder.Write("outb/b.pkt", packet);
    EXPECT_EQ(Import(board).added, 1);
    const Wall wall = board.wall();
    board.folder.Write(kNetStateFileName, state);
    board.folder.Write(kSeenFileName, seen);
    board.folder.Write("outb/b.pkt", packet);
    const ImportSummary s = Import(board);
    EXPECT_EQ(s.added, 0);
    EXPECT_EQ(s.seen, 1);
    EXPECT_EQ(board.wall(), wall);
    EXPECT_EQ(StateIn(board.folder.path(), kNow).rowCount, 2);
  }
}

TEST(Import, ADamagedStateIsNamedAndTheRestOfItGoesOn) {
  NetBoard board;
  const std::string damaged =
      "serial\t00000010\n"
      "post\t00000011\t1798085000\t2147483648\t-\tbad\tzone\n"
      "post\t00000012\t1798085000\t60\t-\tgood\tline\n";
  board.folder.Write(kNetStateFileName, damaged);
  testing::internal::CaptureStderr();
  ImportSummary s;
  EXPECT_EQ(ImportAt(board, kNow, s), 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "quipwall: QUIPWALL.NET: damaged at line 2 (a post's UTC offset is "
            "more than a day): the import goes on without that line and writes "
            "the file anew; the file as it was is in QUIPWALL.NET.damaged, to "
            "mend a line left out and put it back while no import runs\n");
  EXPECT_EQ(board.folder.Read(kDamagedStateFileName), damaged);
  // The good post goes, dated as it was saved.
  EXPECT_EQ(s.posted, 1);
  const std::string packet = board.folder.Read("in/00000012.pkt");
  EXPECT_NE(packet.find("24 Dec 26  05:03:20"), std::string::npos);
  EXPECT_NE(packet.find("\001TZUTC: 0100\r"), std::string::npos);
  // Named once: the file is whole again.
  EXPECT_EQ(ImportAt(board, kNow, s), 0);
}

}  // namespace
