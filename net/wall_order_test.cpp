#include "net/wall_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(IsNewer(c.b, c.a), !c.newer);
  }
}

TEST(NetOrder, TheSameWallWhateverTheOrderOfArrival) {
  // Twelve lines, then four more arriving in every order: the wall ends
  // the same, the newest twelve in order.
  const RankedLine late[4] = {
      Line(105, "21:1/2 00000001", "e"), Line(103, "21:1/3 00000001", "c"),
      Line(105, "21:1/1 00000009", "d"), Line(50, "21:1/4 00000001", "old")};
  int order[4] = {0, 1, 2, 3};
  std::vector<std::string> first;
  do {
    RankedLine rows[kWallSize];
    for (int i = 0; i < kWallSize; ++i) {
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
  EXPECT_EQ(first,
            (std::vector<std::string>{"r3", "r4", "r5", "r6", "r7", "r8", "r9",
                                      "r10", "r11", "c", "d", "e"}));
}

TEST(NetOrder, RanksFollowTheRowsTheSysopLeaves) {
  RankedLine ranks[kWallSize];
  WallList list{};
  int count = 0;
  for (int n = 3; n <= kWallSize; ++n) {
    ranks[count] = Line(100 + n, "21:1/1 1", "x");
    ranks[count].seenId = 1000 + static_cast<std::uint64_t>(n);
    list.Entry(n) = ranks[count++].entry;
  }
  std::strcpy(list.Entry(6).name, "five");
  ranks[3] = Line(7, "21:1/1 5\xe0", "five");
  ranks[3].seenId = 55;
  // A row the sysop removed: the others keep their ranks.
  for (int n = 4; n > 1; --n) list.Entry(n) = list.Entry(n - 1);
  list.Entry(1) = WallEntry{};
  RankedLine rows[kWallSize];
  RankRows(list, ranks, count, rows);
  EXPECT_EQ(rows[2].time, kEmptyRow);
  EXPECT_EQ(rows[3].time, 103);
  EXPECT_EQ(rows[5].time, 7);
  EXPECT_STREQ(rows[5].msgId, "21:1/1 5\xe0");
  EXPECT_EQ(rows[6].time, 107);
  EXPECT_EQ(RowOf(rows, 55), 5);
  EXPECT_EQ(RowOf(rows, 56), -1);
  EXPECT_EQ(UnrankedRowOf(rows, rows[5].entry), -1);
  // A row edited by hand has no rank, and is found by what it shows.
  std::strcpy(list.Entry(12).text, "edited");
  RankRows(list, ranks, count, rows);
  EXPECT_EQ(rows[11].time, kUnranked);
  EXPECT_EQ(UnrankedRowOf(rows, list.Entry(12)), 11);
  // The wall back from the rows, and only the ranked rows' ranks.
  WallList stored;
  RankedLine kept[kWallSize];
  EXPECT_EQ(StoreRows(rows, stored, kept), 8);
  EXPECT_STREQ(stored.Entry(12).text, "edited");
  EXPECT_EQ(kept[7].time, 111);
}

}  // namespace
