/*
 * Checks the order by which the network's lines settle into one wall, how ranks stay with their
 * rows through the state file, and how the next MSGID serial is chosen. The round trip goes
 * through StoreRows, FormatNetState and ReadNetState, then changes the wall and lets RankRows
 * match it against the state read back.
 */
#include "net/net_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The copies are unchecked, so a caller's strings must fit the fields. One text for all leaves the
// handle alone to tell rows apart.
RankedLine Line(long long time, const char* msgId, const char* name) {
  RankedLine line;
  line.time = time;
  std::strcpy(line.msgId, msgId);
  std::strcpy(line.entry.name, name);
  std::strcpy(line.entry.text, "text");
  return line;
}

std::vector<std::string> Names(const RankedLine (&rows)[kWallSize]) {
  std::vector<std::string> names;
  for (const RankedLine& row : rows) names.push_back(row.entry.name);
  return names;
}

TEST(NetOrder, NewerByTimeThenMsgIdByteByByte) {
  struct Case {
    RankedLine a, b;
    bool newer;
  } cases[] = {
      {Line(10, "21:1/1 00000001", "a"), Line(9, "21:1/1 00000002", "b"), true},
      {Line(9, "21:1/1 00000009", "a"), Line(10, "21:1/1 00000001", "b"),
       false},
      // The same second: the greater MSGID is the newer.
      {Line(10, "21:1/2 00000001", "a"), Line(10, "21:1/100 00000009", "b"),
       true},
      {Line(10, "21:1/1 0000000a", "a"), Line(10, "21:1/1 0000000b", "b"),
       false},
      // Bytes above 0x7F compare as unsigned.
      {Line(10, "21:1/1 \xe0", "a"), Line(10, "21:1/1 a", "b"), true},
      // A posted line is newer than one without a rank.
      {Line(0, "", "a"), Line(kUnranked, "", "b"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.msgId) + " / " + c.b.msgId);
    EXPECT_EQ(IsNewer(c.a, c.b), c.newer);
    // The swapped pair must give the opposite answer, which holds because no case has two equal
    // ranks.
    EXPECT_EQ(IsNewer(c.b, c.a), !c.newer);
  }
}

TEST(NetOrder, TheSameWallWhateverTheOrderOfArrival) {
  // Twelve lines, then four more arriving in every order: the wall ends
  // the same, the newest twelve in order.
  const RankedLine late[4] = {
      Line(105, "21:1/2 00000001", "e"), Line(103, "21:1/3 00000001", "c"),
      Line(105, "21:1/1 00000009", "d"), Line(50, "21:1/4 00000001", "old")};
  // Starts sorted: next_permutation ends at the last order, so only from the first does it reach
  // all 24.
  int order[4] = {0, 1, 2, 3};
  std::vector<std::string> first;
  do {
    RankedLine rows[kWallSize];
    for (int i = 0; i < kWallSize; ++i) {
      // Four rows share a second: r0 to r3 at 100, r4 to r7 at 101, r8 to r11 at 102. The late
      // lines at 103 and 105 are newer than all and push out r0, r1 and r2.
      rows[i] =
          Line(100 + i / 4,
               std::string("21:1/9 0000000").append(std::to_string(i)).c_str(),
               std::string("r").append(std::to_string(i)).c_str());
    }
    bool entered[4];
    for (int i : order) entered[i] = Enter(rows, late[i]);
    EXPECT_FALSE(entered[3]);  // older than the twelfth: never enters
    const std::vector<std::string> names = Names(rows);
    if (first.empty()) first = names;
    EXPECT_EQ(names, first);
  } while (std::next_permutation(order, order + 4));
  // At 105 the MSGID decides: 21:1/1 sorts below 21:1/2, so d stands before e although its serial
  // is the greater.
  EXPECT_EQ(first,
            (std::vector<std::string>{"r3", "r4", "r5", "r6", "r7", "r8", "r9",
                                      "r10", "r11", "c", "d", "e"}));
}

TEST(NetState, RanksFollowTheRowsThroughTheFile) {
  NetState state;
  state.serial = 0x2a;
  RankedLine rows[kWallSize];
  for (int i = 0; i < kWallSize; ++i) {
    // Rows 2 to 11 start alike but for their times, so ranks can be matched only by order.
    rows[i] = i < 2 ? RankedLine{} : Line(100 + i, "21:1/1 1", "x");
    if (i < 2) rows[i].time = kEmptyRow;
  }
  rows[5] = Line(7, "21:1/1 5\xe0", "five");
  WallList list;
  StoreRows(rows, list, state);
  PendingPost& post = state.posts[state.postCount++];
  post.serial = 0x2a;
  post.time = 1798085106;
  post.utcOffsetMinutes = -330;
  std::strcpy(post.entry.name, "ann \x82");
  std::strcpy(post.entry.text, "a line");

  const std::string file = FormatNetState(state);
  NetState read;
  ReadNetState(file.data(), file.size(), read);
  EXPECT_EQ(read.serial, 0x2au);
  ASSERT_EQ(read.postCount, 1);
  EXPECT_EQ(read.posts[0].utcOffsetMinutes, -330);
  EXPECT_STREQ(read.posts[0].entry.name, "ann \x82");
  EXPECT_EQ(FormatNetState(read), file);

  // A row the sysop removed: the others keep their ranks.
  for (int n = 4; n > 1; --n) list.Entry(n) = list.Entry(n - 1);
  // The shift has overwritten entry 4, posted at 103. The wall now holds three empty rows, two of
  // x, then five.
  list.Entry(1) = WallEntry{};
  RankedLine ranked[kWallSize];
  RankRows(list, read, ranked);
  EXPECT_EQ(ranked[2].time, kEmptyRow);
  EXPECT_EQ(ranked[3].time, 102);
  EXPECT_EQ(ranked[5].time, 7);
  EXPECT_STREQ(ranked[5].msgId, "21:1/1 5\xe0");
  // Past five the match goes on at 106; a rank left over from before it, such as 104, is not
  // taken.
  EXPECT_EQ(ranked[6].time, 106);
  EXPECT_TRUE(OnTheWall(ranked, "21:1/1 5\xe0"));
  // A row edited by hand has no rank.
  std::strcpy(list.Entry(12).text, "edited");
  RankRows(list, read, ranked);
  EXPECT_EQ(ranked[11].time, kUnranked);
}

TEST(NetState, SerialsNeverRepeat) {
  NetState state;
  struct Case {
    unsigned long last;
    long long now;
    unsigned long next;
  } cases[] = {
      {0, 1798085106, 1798085106},           // a new state: the time
      {1798085106, 1798085106, 1798085107},  // twice in one second
      {1798085200, 1798085106, 1798085201},  // ahead of the clock
  };
  for (const Case& c : cases) {
    state.serial = c.last;
    // The greater of the last serial plus one and the time: 1798085200 + 1 is above 1798085106, so
    // it wins.
    EXPECT_EQ(NextSerial(state, c.now), c.next);
  }
}

}  // namespace
