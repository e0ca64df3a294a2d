#include "net/post_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/board_folder.h"

namespace {

PostRecord RecordOf(long long time, long nanoseconds, long pid,
                    const char* name, const char* text) {
  PostRecord record{};
  record.tag = {time, nanoseconds, pid};
  std::strcpy(record.entry.name, name);
  std::strcpy(record.entry.text, text);
  return record;
}

TEST(PostRecords, ANameCarriesTheRecordWhole) {
  const PostRecord cases[] = {
      // Bytes of CP437, the name's own dots, a nanosecond of 0.
      RecordOf(1798000000, 123456789, 4242, "neo", "wake up \x82"),
      RecordOf(1, 0, 1, "a.b", "c.d"),
      // The longest handle and text a row holds.
      RecordOf(4102444800, 999999999, 2147483647, "abcdefghijkl",
               "the quick brown fox jumps over it!!"),
  };
  for (const PostRecord& record : cases) {
    SCOPED_TRACE(record.entry.text);
    char name[NAME_MAX + 1];
    ASSERT_EQ(FormatPostRecordName(record, name), 0);
    PostRecord read{};
    ASSERT_TRUE(ReadPostRecordName(name, read));
    EXPECT_TRUE(read.tag == record.tag);
    EXPECT_STREQ(read.entry.name, record.entry.name);
    EXPECT_STREQ(read.entry.text, record.entry.text);
  }
}

TEST(PostRecords, OtherNamesAreNoRecords) {
  const char* cases[] = {
      // Other files of the folder, a record's name cut short, and the post
      // files of the version before records.
      "QUIPWALL.INI", ".QUIPWALL.POST.", ".QUIPWALL.POST.5.000000001.7.6e",
      ".QUIPWALL.POST.0000000a.1798000000.60.6e656f.77616b65207570",
      // Numbers written another way: zeros first, a sign, nanoseconds of a
      // second and more, no process.
      ".QUIPWALL.POST.05.000000001.7.6e.6f", ".QUIPWALL.POST.+5.000000001.7.6e.6f",
      ".QUIPWALL.POST.5.1.7.6e.6f", ".QUIPWALL.POST.5.1000000000.7.6e.6f",
      ".QUIPWALL.POST.5.000000001.0.6e.6f", ".QUIPWALL.POST.5.000000001.07.6e.6f",
      // Hex of odd length, of a NUL, of capitals; an empty handle or text.
      ".QUIPWALL.POST.5.000000001.7.6e6.6f", ".QUIPWALL.POST.5.000000001.7.00.6f",
      ".QUIPWALL.POST.5.000000001.7.6E.6f", ".QUIPWALL.POST.5.000000001.7..6f",
      ".QUIPWALL.POST.5.000000001.7.6e.",
      // A handle past the 12 a row holds.
      ".QUIPWALL.POST.5.000000001.7.61616161616161616161616161.6f",
  };
  for (const char* name : cases) {
    PostRecord record{};
    EXPECT_FALSE(ReadPostRecordName(name, record)) << name;
  }
}

TEST(PostRecords, ALineLongerThanARowHasNoRecord) {
  PostRecord record = RecordOf(5, 1, 7, "", "y");
  std::memset(record.entry.name, 'x', 13);
  char name[NAME_MAX + 1];
  EXPECT_EQ(FormatPostRecordName(record, name), ENAMETOOLONG);
  BoardFolder folder;
  const int dir = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(MakePostRecord(dir, record), ENAMETOOLONG);
  close(dir);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

TEST(PostRecords, TheFolderGivesItsRecordsOldestFirst) {
  BoardFolder folder;
  const int dir = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // Saved in one second by two processes, and a second later.
  const PostRecord made[] = {RecordOf(6, 0, 9, "neo", "third"),
                             RecordOf(5, 200, 3, "neo", "second"),
                             RecordOf(5, 100, 9, "neo", "first")};
  for (const PostRecord& record : made) {
    ASSERT_EQ(MakePostRecord(dir, record), 0);
  }
  EXPECT_EQ(MakePostRecord(dir, made[0]), EEXIST);
  folder.Write(".QUIPWALL.POST.0000000a.5.0.6e.6f", "");  // no record
  static PostRecords records;
  ASSERT_EQ(records.Read(dir), 0);
  std::vector<std::string> texts;
  for (const PostRecord& record : records) texts.push_back(record.entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(records.more());
  ASSERT_EQ(RemovePostRecord(dir, made[1]), 0);
  EXPECT_EQ(RemovePostRecord(dir, made[1]), 0);  // gone already
  ASSERT_EQ(records.Read(dir), 0);
  EXPECT_EQ(records.count(), 2);
  close(dir);
}

}  // namespace
