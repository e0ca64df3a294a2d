#include "net/post_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/board_folder.h"

namespace {

PendingPost PostOf(unsigned long serial, long long time, const char* name,
                   const char* text, int offset = 0) {
  PendingPost post;
  post.serial = serial;
  post.time = time;
  post.utcOffsetMinutes = offset;
  std::strcpy(post.entry.name, name);
  std::strcpy(post.entry.text, text);
  return post;
}

WallList WallOf(std::initializer_list<std::pair<const char*, const char*>> rows) {
  WallList wall;
  int n = kWallSize - static_cast<int>(rows.size()) + 1;
  for (const auto& [name, text] : rows) {
    std::strcpy(wall.Entry(n).name, name);
    std::strcpy(wall.Entry(n).text, text);
    ++n;
  }
  return wall;
}

TEST(PostFiles, ANameCarriesThePostWhole) {
  const PendingPost cases[] = {
      // A zone east and west of UTC, bytes of CP437 and the name's own dots.
      PostOf(0x12345678, 1798000000, "neo", "wake up \x82", 60),
      PostOf(1, 0, "a.b", "c.d", -330),
      // The longest handle and text typed.
      PostOf(0xffffffff, 4102444800, "abcdefghijkl",
             "the quick brown fox jumps over it!!"),
  };
  for (const PendingPost& post : cases) {
    SCOPED_TRACE(post.entry.text);
    char name[NAME_MAX + 1];
    ASSERT_TRUE(FormatPostFileName(post, name));
    PendingPost read;
    ASSERT_TRUE(ReadPostFileName(name, read));
    EXPECT_EQ(read.serial, post.serial);
    EXPECT_EQ(read.time, post.time);
    EXPECT_EQ(read.utcOffsetMinutes, post.utcOffsetMinutes);
    EXPECT_STREQ(read.entry.name, post.entry.name);
    EXPECT_STREQ(read.entry.text, post.entry.text);
  }
}

TEST(PostFiles, OtherNamesAreNoPosts) {
  const std::string overlong = std::string(".QUIPWALL.POST.0000000a.5.0.") +
                               std::string(200, '6') + ".6f";
  const char* cases[] = {
      // Other files of the folder, and a post's name cut short.
      "QUIPWALL.INI", ".QUIPWALL.POST.", ".QUIPWALL.POST.0000000a.5.0.6e",
      // A serial that is no hex, a time below zero, a zone past a day.
      ".QUIPWALL.POST.0000000g.5.0.6e.6f", ".QUIPWALL.POST.0000000a.-5.0.6e.6f",
      ".QUIPWALL.POST.0000000a.5.1441.6e.6f",
      // Hex of odd length, of a NUL, of capitals; an empty handle or text.
      ".QUIPWALL.POST.0000000a.5.0.6e6.6f", ".QUIPWALL.POST.0000000a.5.0.00.6f",
      ".QUIPWALL.POST.0000000a.5.0.6E.6f", ".QUIPWALL.POST.0000000a.5.0..6f",
      ".QUIPWALL.POST.0000000a.5.0.6e.",
      // Another writing of the same numbers.
      ".QUIPWALL.POST.0000000a.+5.0.6e.6f", ".QUIPWALL.POST.0000000a.05.0.6e.6f",
      ".QUIPWALL.POST.0000000a. 5.0.6e.6f",
      // Longer than a handle holds.
      overlong.c_str(),
  };
  for (const char* name : cases) {
    PendingPost post;
    EXPECT_FALSE(ReadPostFileName(name, post)) << name;
  }
}

TEST(PostFiles, APostTooLongForAFileNameIsRefused) {
  // Each byte of a handle and text of 80 bytes each doubled in hex.
  PendingPost post = PostOf(1, 5, "", "");
  std::memset(post.entry.name, 'x', sizeof post.entry.name - 1);
  std::memset(post.entry.text, 'y', sizeof post.entry.text - 1);
  char name[NAME_MAX + 1];
  EXPECT_FALSE(FormatPostFileName(post, name));
}

TEST(PostFiles, FoldingQueuesWhatTheWallShowsOnceAndDropsWhatItLacks) {
  struct Case {
    const char* why;
    unsigned long stateSerial;
    bool sure;
    unsigned long own;
    int changed;
    int queued;
    bool done;
  } cases[] = {
      // A line on the wall, not yet in the state: queued and ranked.
      {"shown, new", 9, true, 0, 1, 1, true},
      {"shown, new, without the wall's lock", 9, false, 0, 1, 1, true},
      // The state already took it in: only the file is left to remove.
      {"covered by the state", 10, true, 0, 0, 0, true},
      // The saver's own, still being saved: left as it is.
      {"own", 9, true, 10, 0, 0, false},
  };
  const WallList wall = WallOf({{"neo", "wake up"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PostFiles files;
    files.posts[files.count++] = PostOf(10, 100, "neo", "wake up");
    static NetState state;
    state = NetState{};
    state.serial = c.stateSerial;
    bool done[kPostFileLimit] = {};
    EXPECT_EQ(FoldPostFiles(files, wall, c.sure, FtnAddress{21, 1, 100, 1},
                            c.own, state, done),
              c.changed);
    EXPECT_EQ(state.postCount, c.queued);
    EXPECT_EQ(done[0], c.done);
    if (c.queued == 1) {
      EXPECT_EQ(state.serial, 10u);
      ASSERT_EQ(state.rowCount, 1);
      EXPECT_EQ(state.rows[0].time, 100);
      EXPECT_STREQ(state.rows[0].msgId, "21:1/100.1 0000000a");
    }
  }
  // A line the wall lacks: a save that never landed. Dropped under the
  // wall's lock, its serial never given again; left alone without it.
  for (const bool sure : {true, false}) {
    SCOPED_TRACE(sure ? "lacking, sure" : "lacking, unsure");
    PostFiles files;
    files.posts[files.count++] = PostOf(10, 100, "trin", "never saved");
    static NetState state;
    state = NetState{};
    state.serial = 9;
    bool done[kPostFileLimit] = {};
    FoldPostFiles(files, wall, sure, FtnAddress{21, 1, 100, 1}, 0, state,
                  done);
    EXPECT_EQ(state.postCount, 0);
    EXPECT_EQ(done[0], sure);
    EXPECT_EQ(state.serial, sure ? 10u : 9u);
  }
}

TEST(PostFiles, TheFolderGivesItsPostsOldestFirst) {
  BoardFolder folder;
  const int dir = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (const unsigned long serial : {0x30UL, 0x10UL, 0x20UL}) {
    ASSERT_EQ(MakePostFile(dir, PostOf(serial, 5, "neo", "hi")), 0);
  }
  static PostFiles files;
  ASSERT_EQ(ReadPostFiles(dir, files), 0);
  ASSERT_EQ(files.count, 3);
  EXPECT_EQ(files.posts[0].serial, 0x10u);
  EXPECT_EQ(files.posts[2].serial, 0x30u);
  EXPECT_EQ(files.greatest, 0x30u);
  const bool done[kPostFileLimit] = {true, false, true};
  RemovePostFiles(dir, files, done);
  ASSERT_EQ(ReadPostFiles(dir, files), 0);
  ASSERT_EQ(files.count, 1);
  EXPECT_EQ(files.posts[0].serial, 0x20u);
  close(dir);
}

}  // namespace
