#include "net/post_packet.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "net/echo_message.h"
#include "net/import.h"
#include "net/net_test_support.h"
#include "net/packet.h"
#include "net/record_intake.h"
#include "net/state_file.h"

namespace {

WallEntry EntryOf(const std::string& name, const std::string& text) {
  WallEntry entry{};
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  std::strncpy(entry.text, text.c_str(), sizeof entry.text - 1);
  return entry;
}

std::vector<std::string> Packets(const BoardFolder& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.File("in").c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// What a tosser reads in one posted packet.
struct Posted {
  PacketHeader header;
  std::string from, to, subject, date;
  EchoText text;
};

Posted ReadPosted(const std::string& path) {
  Posted posted;
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  auto reader = std::make_unique<PacketReader>();
  PacketStep step = PacketStep::kEnd;
  EXPECT_EQ(reader->Start(fd, posted.header, step), 0);
  EXPECT_EQ(step, PacketStep::kMessage);
  PackedMessage m;
  EXPECT_EQ(reader->Next(m, step), 0);
  EXPECT_EQ(step, PacketStep::kMessage);
  posted.from = m.fromUser;
  posted.to = m.toUser;
  posted.subject = m.subject;
  posted.date = m.date;
  ReadEchoText(m.text, m.textLength, posted.text);
  EXPECT_EQ(reader->Next(m, step), 0);
  EXPECT_EQ(step, PacketStep::kEnd);
  close(fd);
  return posted;
}

// The import as the board's event runs it, now.
int Import(NetBoard& board, ImportSummary& summary) {
  return ImportNetLines(board.files, board.folder.path().c_str(),
                        static_cast<long long>(std::time(nullptr)), summary);
}

int Import(NetBoard& board) {
  ImportSummary summary;
  return Import(board, summary);
}

TEST(Posting, EachSavedLineIsOneMessageAPersonCanRead) {
  NetBoard board;
  const WallEntry line = EntryOf("neo", "wake up \x82");
  const LineAuthor author{3, "thomas"};
  const long long saved = static_cast<long long>(std::time(nullptr));
  ASSERT_EQ(board.store.Add(line, author).error, 0);
  EXPECT_EQ(board.wall()[11], (Entry{"neo", "wake up \x82"}));
  // The save only records the post: the import makes it.
  EXPECT_TRUE(Packets(board.folder).empty());
  EXPECT_EQ(WaitingPosts(board.folder.path()), 1);
  ImportSummary summary;
  ASSERT_EQ(Import(board, summary), 0);
  EXPECT_EQ(summary.posted, 1);
  const std::vector<std::string> packets = Packets(board.folder);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].size(), 12u);
  EXPECT_EQ(packets[0].substr(8), ".pkt");

  const Posted p = ReadPosted(board.folder.File("in/" + packets[0]));
  EXPECT_TRUE(p.header.plus);
  EXPECT_TRUE(p.header.from == (FtnAddress{21, 1, 100, 1}));
  EXPECT_TRUE(p.header.to == (FtnAddress{21, 1, 100, 0}));
  EXPECT_STREQ(p.header.password, "WALLPW");
  EXPECT_EQ(p.from, "neo");
  EXPECT_EQ(p.to, "All");
  EXPECT_EQ(p.subject, "QUIPWALL");
  EXPECT_TRUE(p.text.echomail);
  EXPECT_STREQ(p.text.area, "QUIPWALL");
  EXPECT_EQ(std::string(p.text.msgId), "21:1/100.1 " + packets[0].substr(0, 8));
  EXPECT_TRUE(p.text.hasOrigin);
  EXPECT_TRUE(p.text.originAddress == (FtnAddress{21, 1, 100, 1}));
  EXPECT_EQ(std::string(p.text.firstLine, p.text.firstLineLength),
            "wake up \x82");
  // Dated when it was saved, in the board's time then, its zone told.
  ASSERT_TRUE(p.text.hasUtcOffset);
  EXPECT_EQ(p.text.utcOffsetMinutes, LocalUtcOffsetMinutes(saved));
  long long dated = 0;
  ASSERT_TRUE(ReadPackedDate(p.date.c_str(), dated));
  dated -= p.text.utcOffsetMinutes * 60LL;
  EXPECT_GE(dated, saved);
  EXPECT_LE(dated, saved + 5);
  // Nothing left waiting, and the log's line is the caller's.
  EXPECT_EQ(WaitingPosts(board.folder.path()), 0);
  EXPECT_NE(board.folder.Read("QUIPWALL.LOG").find("\tadd\t3\tthomas\tneo\t"),
            std::string::npos);
}

TEST(Posting, ALineWaitsWhileTheInboundCannotTakeItAndGoesOnce) {
  NetBoard board;
  ASSERT_EQ(board.store.Add(EntryOf("one", "first"), {}).error, 0);
  EXPECT_EQ(Import(board), 0);
  // The tosser's inbound gone for a while: saved all the same, posted later.
  ASSERT_EQ(rename(board.folder.File("in").c_str(),
                   board.folder.File("in.away").c_str()),
            0);
  ASSERT_EQ(board.store.Add(EntryOf("two", "second"), {}).error, 0);
  ASSERT_EQ(board.store.Add(EntryOf("three", "third"), {}).error, 0);
  EXPECT_EQ(Import(board), 1);
  EXPECT_EQ(board.wall()[11], (Entry{"three", "third"}));
  EXPECT_EQ(StateIn(board.folder.path()).postCount, 2);
  EXPECT_EQ(WaitingPosts(board.folder.path()), 2);  // no record left
  ASSERT_EQ(rename(board.folder.File("in.away").c_str(),
                   board.folder.File("in").c_str()),
            0);
  // The next import sends them; the one after sends nothing again.
  ImportSummary summary;
  EXPECT_EQ(Import(board, summary), 0);
  EXPECT_EQ(summary.posted, 2);
  EXPECT_EQ(Import(board, summary), 0);
  EXPECT_EQ(summary.posted, 0);
  const std::vector<std::string> packets = Packets(board.folder);
  ASSERT_EQ(packets.size(), 3u);
  std::vector<std::string> from;
  for (const std::string& name : packets) {
    from.push_back(ReadPosted(board.folder.File("in/" + name)).from);
  }
  // Serial order is saving order, serials all different.
  EXPECT_EQ(from, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(Posting, RecordsPastAFullQueueWaitAsTheyAre) {
  NetBoard board;
  std::string full = "serial\t00000400\n";
  for (int i = 1; i <= kPendingLimit; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "post\t%08x\t1798085000\t0\t-\tq\tqueued\n",
                  i);
    full += line;
  }
  board.folder.Write("QUIPWALL.NET", full);
  ASSERT_EQ(rmdir(board.folder.File("in").c_str()), 0);
  ASSERT_EQ(board.store.Add(EntryOf("one", "past the queue"), {}).error, 0);
  ASSERT_EQ(board.store.Add(EntryOf("two", "past it too"), {}).error, 0);
  EXPECT_EQ(Import(board), 1);
  EXPECT_EQ(StateIn(board.folder.path()).postCount, kPendingLimit);
  EXPECT_EQ(WaitingPosts(board.folder.path()), kPendingLimit + 2);
  // Once the queue has room, they go, in their order.
  board.folder.Write("QUIPWALL.NET", "serial\t00000400\n");
  ASSERT_EQ(mkdir(board.folder.File("in").c_str(), 0755), 0);
  EXPECT_EQ(Import(board), 0);
  std::vector<std::string> from;
  for (const std::string& name : Packets(board.folder)) {
    from.push_back(ReadPosted(board.folder.File("in/" + name)).from);
  }
  EXPECT_EQ(from, (std::vector<std::string>{"one", "two"}));
}

TEST(Posting, WhatAKilledPostLeftIsClearedByTheNextAndNothingElse) {
  struct Case {
    const char* why;
    const char* name;  // in the Send folder
    bool locked;       // held by a live writer
    bool cleared;
  } cases[] = {
      // A post's own temporary file: its writer dead, or still writing.
      {"killed while writing", ".0000abcd.tmp.4242.1f2e3d", false, true},
      {"still writing", ".0000abcd.tmp.4242.1f2e3d", true, false},
      // Anything else is the tosser's, or another program's.
      {"another's hidden file", ".0000abcd.tmp", false, false},
      {"no serial", ".notes.tmp.4242.1f2e3d", false, false},
      {"a packet", "0000abcd.pkt", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board;
    const std::string left = board.folder.File(std::string("in/") + c.name);
    board.folder.Write(std::string("in/") + c.name, "half a packet");
    const int held = open(left.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    if (c.locked) {
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    ASSERT_EQ(board.store.Add(EntryOf("neo", "next"), {}).error, 0);
    EXPECT_EQ(Import(board), 0);
    close(held);
    EXPECT_EQ(board.folder.Read(std::string("in/") + c.name),
              c.cleared ? "<missing>" : "half a packet");
    // The next post is made all the same.
    std::vector<std::string> packets = Packets(board.folder);
    packets.erase(std::remove(packets.begin(), packets.end(), "0000abcd.pkt"),
                  packets.end());
    EXPECT_EQ(packets.size(), 1u);
  }
}

TEST(Posting, ALineSavedWhileTheSettingsFileIsWrongIsPostedOnceItIsRight) {
  const std::string right =
      "Address = 21:1/100.1\nUplink = 21:1/100\nArea = Q\n"
      "Send = in\nReceive = outb\nOrigin = o\n";
  struct Case {
    const char* why;
    std::string file;  // QUIPWALL.FTN when the line is saved; empty: none
    int waiting;       // the lines recorded to post
  } cases[] = {
      // No file: no network, and nothing recorded; the import says so.
      {"no file", "", 0},
      // The door never reads the file: the line waits for the import.
      {"a wrong address", "Address = 21:1\n" + right.substr(21), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board;
    unlink(board.folder.File("QUIPWALL.FTN").c_str());
    if (!c.file.empty()) board.folder.Write("QUIPWALL.FTN", c.file);
    ASSERT_EQ(board.store.Add(EntryOf("x", "y"), {}).error, 0);
    EXPECT_EQ(board.wall(), Rolled(NumberedWall(), Entry{"x", "y"}));
    EXPECT_EQ(WaitingPosts(board.folder.path()), c.waiting);
    EXPECT_EQ(Import(board), 1);
    EXPECT_TRUE(Packets(board.folder).empty());
    EXPECT_EQ(board.folder.Read("QUIPWALL.NET"), "<missing>");
    board.folder.Write("QUIPWALL.FTN", right);
    EXPECT_EQ(Import(board), 0);
    EXPECT_EQ(Packets(board.folder).size(), static_cast<std::size_t>(c.waiting));
    EXPECT_EQ(WaitingPosts(board.folder.path()), 0);
  }
}

TEST(Posting, AnotherPacketOfTheSameNameIsLeftAndThePostGoesOnce) {
  NetBoard board;
  // The next serial is known: above the clock, one past the last.
  board.folder.Write("QUIPWALL.NET", "serial\t7ffffff0\n");
  board.folder.Write("in/7ffffff1.pkt", "another wall's packet");
  ASSERT_EQ(board.store.Add(EntryOf("neo", "mine"), {}).error, 0);
  EXPECT_EQ(Import(board), 0);
  EXPECT_EQ(board.folder.Read("in/7ffffff1.pkt"), "another wall's packet");
  const std::vector<std::string> packets = Packets(board.folder);
  ASSERT_EQ(packets.size(), 2u);
  const std::string mine =
      packets[0] == "7ffffff1.pkt" ? packets[1] : packets[0];
  const Posted p = ReadPosted(board.folder.File("in/" + mine));
  EXPECT_STREQ(p.text.msgId, "21:1/100.1 7ffffff1");
}

TEST(Posting, SavesOfTwoNodesAroundImportsEachGoOnceWithSerialsOfTheirOwn) {
  NetBoard board;
  const char* folder = board.folder.path().c_str();
  // Two nodes of the board, the second saving before anything is posted,
  // in the same second; the state's serial ahead of the clock, so that
  // only the state keeps them apart.
  struct Step {
    int node;
    const char* name;
    bool import;  // an import runs once the node has saved
  } steps[] = {
      {0, "one", false},
      {1, "two", false},
      {1, "three", true},
      {0, "four", true},
  };
  board.folder.Write("QUIPWALL.NET", "serial\t7ffffff0\n");
  FolderWallStore walls[2] = {FolderWallStore(folder),
                              FolderWallStore(folder)};
  PostRecordingStore nodes[2] = {PostRecordingStore(walls[0]),
                                 PostRecordingStore(walls[1])};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(nodes[step.node].Add(EntryOf(step.name, "hi"), {}).error, 0);
    if (step.import) {
      EXPECT_EQ(Import(board), 0);
    }
  }
  EXPECT_EQ(WaitingPosts(board.folder.path()), 0);
  std::vector<std::string> ids;
  std::vector<std::string> from;
  for (const std::string& name : Packets(board.folder)) {
    const Posted p = ReadPosted(board.folder.File("in/" + name));
    ids.push_back(p.text.msgId);
    from.push_back(p.from);
  }
  EXPECT_EQ(from, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "21:1/100.1 7ffffff1", "21:1/100.1 7ffffff2",
                     "21:1/100.1 7ffffff3", "21:1/100.1 7ffffff4"}));
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(board.wall()[8 + n], (Entry{steps[n].name, "hi"}));
  }
  // Ranked in the order they were saved, the newest at the bottom.
  const NetState& state = StateIn(board.folder.path());
  ASSERT_EQ(state.rowCount, 4);
  for (int n = 1; n < 4; ++n) {
    EXPECT_TRUE(IsNewer(state.rows[n], state.rows[n - 1])) << n;
  }
}

}  // namespace
