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

// Fixed, so that the order of posting can be checked: a date more than a day ahead of it would be
// replaced by the time of arrival.
constexpr long long kNow = 1798085106 + 60;  // a minute after the dates
const FtnAddress kUplink{21, 1, 100, 0};
// A point of the uplink's own node, so only the point tells a packet for the wall from one for a
// neighbour such as 21:1/100.2.
const FtnAddress kWall{21, 1, 100, 1};

// Status 0 is expected even for a bad packet: once moved into the bad folder it is dealt with, and
// only a fault in doing so gives 1.
ImportSummary Import(NetBoard& board, int expectedStatus = 0) {
  ImportSummary summary;
  EXPECT_EQ(
      ImportNetLines(board.store, board.folder.path().c_str(), kNow, summary),
      expectedStatus);
  return summary;
}

// lstat looks at the name itself, so a symbolic link counts even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The reason the log's "bad" line gives for the file set aside as
// QUIPWALL.BAD/12345678.pkt; "" when it has none.
std::string BadReason(const BoardFolder& folder) {
  const std::string log = folder.Read("QUIPWALL.LOG");
  const std::string mark = "\tbad\t";
  const std::size_t at = log.find(mark);
  if (at == std::string::npos) return "";
  const std::size_t named = log.find("\tQUIPWALL.BAD/12345678.pkt\t", at);
  const std::size_t end = log.find('\n', at);
  if (named == std::string::npos || named > end) return "<another name>";
  const std::size_t reason = named + sizeof "\tQUIPWALL.BAD/12345678.pkt\t" - 1;
  return log.substr(reason, end - reason);
}

TEST(Import, EachKindOfPacketAsItShouldBe) {
  const TestMessage hello = EchoFrom("21:1/101", 1, "ann", "hello");
  const TestMessage more = EchoFrom("21:1/101", 2, "bob", "more");
  const std::string good = PacketBytes(kUplink, kWall, "WALLPW", {hello});
  const std::string two = PacketBytes(kUplink, kWall, "WALLPW", {hello, more});
  static const std::string pw = "Password = WALLPW\n";
  const std::string archived =
      "have the tosser send the wall bare packets (hpt: Packer none; "
      "SBBSecho: Archive = none; crashmail: no PACKER for the wall)";
  struct Case {
    const char* why;
    std::string packet;
    int added, seen, refused, bad;
    bool left;     // still where it was
    Entry bottom;  // the wall's newest line after
    int status = 0;
    std::string reason = "";    // the log's, for a file set aside
    std::string settings = pw;  // QUIPWALL.FTN's password line
    long long changed = 0;      // when the file last changed; 0: long ago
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
       {"old12", "old line 12"},
       0,
       "wrong packet password"},
      {"no password",
       PacketBytes(kUplink, kWall, "", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"},
       0,
       "wrong packet password"},
      // Only the uplink trades packets with the wall, password or not.
      {"another board, the right password",
       PacketBytes({21, 1, 102, 0}, kWall, "WALLPW", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"},
       0,
       "from 21:1/102, not from the Uplink 21:1/100"},
      {"another board, no password asked",
       PacketBytes({21, 1, 102, 0}, kWall, "", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"},
       0,
       "from 21:1/102, not from the Uplink 21:1/100",
       ""},
      // A sender refused: the packet; an origin refused: the message.
      {"refused sender",
       PacketBytes({21, 1, 666, 0}, kWall, "WALLPW", {hello}),
       0,
       0,
       0,
       1,
       false,
       {"old12", "old line 12"},
       0,
       "from 21:1/666, not from the Uplink 21:1/100"},
      {"refused origin",
       PacketBytes(kUplink, kWall, "WALLPW",
                   {EchoFrom("21:5/7", 1, "spam", "buy now"), hello}),
       1,
       0,
       1,
       0,
       false,
       {"ann", "hello"}},
      // Not a packet; an archive the tosser should not send, by its magic:
      // for the sysop to mend, status 1.
      {"no packet", std::string(200, 'z'), 0, 0, 0, 1, false,
       {"old12", "old line 12"}, 0, "not a Type 2 or 2+ packet, nor a bundle"},
      {"a ZIP that is no bundle", "PK\3\4" + std::string(200, 'z'), 0, 0, 0, 1,
       false, {"old12", "old line 12"}, 1, "a ZIP bundle that cannot be opened"},
      {"ARC", "\x1a\x08" + std::string(200, 'z'), 0, 0, 0, 1, false,
       {"old12", "old line 12"}, 1, "an ARC archive: " + archived},
      {"ARJ", "\x60\xea" + std::string(200, 'z'), 0, 0, 0, 1, false,
       {"old12", "old line 12"}, 1, "an ARJ archive: " + archived},
      {"LHA", "!\x05-lh5-" + std::string(200, 'z'), 0, 0, 0, 1, false,
       {"old12", "old line 12"}, 1, "an LHA archive: " + archived},
      {"RAR", "Rar!\x1a\x07" + std::string(200, 'z'), 0, 0, 0, 1, false,
       {"old12", "old line 12"}, 1, "an RAR archive: " + archived},
      {"7z", std::string("7z\xbc\xaf\x27\x1c", 6) + std::string(200, 'z'), 0, 0,
       0, 1, false, {"old12", "old line 12"}, 1, "an 7z archive: " + archived},
      // Cut short: its whole messages taken, the rest aside; unless it
      // changed of late, when it may still be written: left for a later run.
      {"cut short",
       good.substr(0, good.size() - 2) + good.substr(58, 80),
       1,
       0,
       0,
       1,
       false,
       {"ann", "hello"},
       0,
       "cut short after 1 whole messages"},
      {"still being written", two.substr(0, two.size() - 20), 1, 0, 0, 0, true,
       {"ann", "hello"}, 0, "", pw, kNow - 60},
      {"header still being written", good.substr(0, 30), 0, 0, 0, 0, true,
       {"old12", "old line 12"}, 0, "", pw, kNow - 60},
      // Not for the wall: its point, or its address in another zone.
      {"not for the wall",
       PacketBytes(kUplink, {21, 1, 100, 2}, "WALLPW", {hello}),
       0,
       0,
       0,
       0,
       true,
       {"old12", "old line 12"}},
      {"another zone",
       PacketBytes(kUplink, {22, 1, 100, 1}, "WALLPW", {hello}),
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
    NetBoard board("21:1/100.1", c.settings + "Refuse = 21:1/666 21:5/*\n");
    const std::string packet = board.folder.File("outb/12345678.pkt");
    board.folder.Write("outb/12345678.pkt", c.packet);
    if (c.changed != 0) {
      ASSERT_TRUE(SetChanged(packet, c.changed));
    }
    testing::internal::CaptureStderr();
    const ImportSummary s = Import(board, c.status);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(s.seen, c.seen);
    EXPECT_EQ(s.refused, c.refused);
    EXPECT_EQ(s.bad, c.bad);
    EXPECT_EQ(Exists(packet), c.left);
    EXPECT_EQ(Exists(board.folder.File("QUIPWALL.BAD/12345678.pkt")),
              c.bad > 0);
    EXPECT_EQ(board.wall()[11], c.bottom);
    // Why, on stderr now and in the log for later.
    EXPECT_EQ(BadReason(board.folder), c.reason);
    if (c.bad > 0) {
      EXPECT_EQ(errors, "quipwall: " + packet + ": " + c.reason +
                            "; moved to QUIPWALL.BAD/12345678.pkt\n");
    }
  }
}

// One message as another board's software writes it: `kludges` after its
// AREA line, then `line`, dated `date` (local to it), from `origin`.
TestMessage Written(const std::string& kludges, const std::string& line,
                    const std::string& origin = "21:1/101",
                    const std::string& date = "23 Dec 26  12:00:00") {
  TestMessage m;
  m.from = "ann";
  m.date = date;
  m.text = "AREA:QUIPWALL\r" + kludges + line + "\r--- x\r * Origin: B (" +
           origin + ")\r";
  return m;
}

// The posted time the log's "net" line gives, "" without one.
std::string LoggedPosted(const BoardFolder& folder) {
  const std::string log = folder.Read("QUIPWALL.LOG");
  const std::size_t at = log.find("\tnet\t");
  if (at == std::string::npos) return "";
  const std::size_t start = log.find('\t', at + 5) + 1;
  return log.substr(start, log.find('\t', start) - start);
}

TEST(Import, EachMessageAsItShouldBe) {
  const std::string id = "\001MSGID: 21:1/101 00000001\r";
  struct Case {
    const char* why;
    TestMessage message;
    int added, refused;
    Entry bottom;        // the wall's newest line after
    std::string posted;  // as logged, UTC
  } cases[] = {
      // The date is local to the board that wrote it; its zone says where.
      {"east of UTC", Written(id + "\001TZUTC: 0100\r", "east"), 1, 0,
       {"ann", "east"}, "2026-12-23T11:00:00Z"},
      {"west of UTC", Written(id + "\001TZUTC: -0800\r", "west"), 1, 0,
       {"ann", "west"}, "2026-12-23T20:00:00Z"},
      {"a plus sign", Written(id + "\001TZUTC: +0530\r", "plus"), 1, 0,
       {"ann", "plus"}, "2026-12-23T06:30:00Z"},
      {"no zone", Written(id, "none"), 1, 0, {"ann", "none"},
       "2026-12-23T12:00:00Z"},
      // Text as typed: CP437's ì is 0x8D, leading spaces stay.
      {"0x8D in CP437", Written(id + "\001CHRS: CP437 2\r", "caf\x8D"), 1, 0,
       {"ann", "caf\x8D"}, "2026-12-23T12:00:00Z"},
      {"leading spaces", Written(id, "  indented"), 1, 0, {"ann", "  indented"},
       "2026-12-23T12:00:00Z"},
      // Refuse judges every address a message carries, with no zone too.
      {"an origin of no zone refused", Written(id, "spam", "5/7"), 0, 1,
       {"old12", "old line 12"}, ""},
      {"a MSGID of no zone refused",
       Written("\001MSGID: 1/666 00000001\r", "spam"), 0, 1,
       {"old12", "old line 12"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board("21:1/100.1",
                   "Password = WALLPW\nRefuse = 21:1/666 21:5/*\n");
    board.folder.Write("outb/a.pkt",
                       PacketBytes(kUplink, kWall, "WALLPW", {c.message}));
    const ImportSummary s = Import(board);
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(s.refused, c.refused);
    EXPECT_EQ(board.wall()[11], c.bottom);
    EXPECT_EQ(LoggedPosted(board.folder), c.posted);
  }
}

TEST(Import, MsgIdsAlikeInTheirFirstEightyBytesAreTwo) {
  NetBoard board;
  const std::string common = "21:1/101 " + std::string(100, 'a');
  board.folder.Write(
      "outb/a.pkt",
      PacketBytes(kUplink, kWall, "WALLPW",
                  {Written("\001MSGID: " + common + "1\r", "one"),
                   Written("\001MSGID: " + common + "2\r", "two")}));
  const ImportSummary s = Import(board);
  EXPECT_EQ(s.added, 2);
  EXPECT_EQ(s.seen, 0);
  // The same again: both seen.
  board.folder.Write(
      "outb/b.pkt",
      PacketBytes(kUplink, kWall, "WALLPW",
                  {Written("\001MSGID: " + common + "2\r", "two")}));
  EXPECT_EQ(Import(board).seen, 1);
}

TEST(Import, TooLargeAPacketIsMovedUnread) {
  NetBoard board;
  const std::string packet = board.folder.File("outb/big.pkt");
  const int fd = open(packet.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // One byte over, because a packet of exactly the limit is still read.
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
  // Posted before "late" but arriving an import after it, so it must go in above a line already on
  // the wall.
  const TestMessage early =
      EchoFrom("21:1/101", 2, "early", "x", "24 Dec 26  04:05:08");
  const TestMessage tieLow =
      EchoFrom("21:1/101", 9, "tielow", "x", "24 Dec 26  04:05:09");
  // Arrives in the first import and "tielow" in the second, yet "tielow" must stand above it:
  // order of arrival does not settle a tie.
  const TestMessage tieHigh =
      EchoFrom("21:1/102", 1, "tiehigh", "x", "24 Dec 26  04:05:09");
  const TestMessage ancient =
      EchoFrom("21:1/101", 3, "ancient", "x", "01 Jan 99  00:00:00");

  // Eight lines first, so that every row of the wall has its rank.
  std::vector<TestMessage> first;
  // The number is also the last digit of the seconds, so it must stay below 10 for the date to
  // keep its form.
  for (int i = 1; i <= 8; ++i) {
    first.push_back(EchoFrom("21:1/103", i, "fill" + std::to_string(i), "x",
                             "24 Dec 26  04:00:0" + std::to_string(i)));
  }
  first.push_back(late);
  first.push_back(tieHigh);
  board.folder.Write("outb/a.pkt",
                     PacketBytes(kUplink, kWall, "WALLPW", first));
  ImportSummary s = Import(board);
  // Ten of the twelve rows are now network lines; the two new ones of the next import push off the
  // last two old lines.
  EXPECT_EQ(s.added, 10);
  // The same messages again, through a second link, with new ones.
  board.folder.Write("outb/b.pkt", PacketBytes(kUplink, kWall, "WALLPW",
                                               {tieHigh, early, tieLow, late}));
  board.folder.Write("outb/c.pkt",
                     PacketBytes(kUplink, kWall, "WALLPW", {late}));
  s = Import(board);
  EXPECT_EQ(s.packets, 2);
  EXPECT_EQ(s.added, 2);
  // Five messages in two packets: "early" and "tielow" are new, while "tiehigh" and "late" in
  // b.pkt and "late" in c.pkt were seen.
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
  // Counted when the line is held against the wall's rows: as the only candidate of its import it
  // was not dropped before.
  EXPECT_EQ(s.older, 1);
  EXPECT_EQ(board.wall(), wall);

  // Each line entered once in the log, as a line from its board.
  const std::string log = board.folder.Read("QUIPWALL.LOG");
  // The log gives the message's board and its time of posting, not the uplink or the time of
  // arrival.
  EXPECT_NE(log.find("\tnet\t21:1/102\t2026-12-24T04:05:09Z\ttiehigh\tx\n"),
            std::string::npos)
      << log;
  std::size_t count = 0;
  // "late" came in three packets, so a second entry would show here; at + 1 moves the search past
  // the hit just counted.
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
    // Goes from the bottom up, so each row is read before it is overwritten: row 11 replaces row
    // 12, the newest, and so on. The other direction would copy row 1 into them all.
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
  // The second link's copy, through the same uplink.
  board.folder.Write(
      "outb/b.pkt",
      PacketBytes(kUplink, kWall, "WALLPW",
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
