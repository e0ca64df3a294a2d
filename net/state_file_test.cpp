/*
 * Checks the network state's text form in both directions: states go through FormatNetState and
 * back through ReadNetState, while older forms and damaged lines are parsed from literal text.
 * Serial numbering is tried on its own, and the last test takes a real file through lock, read,
 * store and release. The helpers parse at one fixed time, so results don't depend on the clock.
 * Read hands back a reference to a single static state, so a result must be checked before the
 * next parse overwrites it.
 */
#include "net/state_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/seen_store.h"
#include "tests/board_folder.h"

namespace {

// The literal times from 1798085000 to 1798085100 used below lie just before this, so the reader
// takes them unchanged instead of holding them at the clock.
constexpr long long kNow = 1798085106;

// `sent` stays 0, which is written as "-". The copies are unbounded, so arguments must fit the
// limits of the fields.
RankedLine Row(long long time, const char* msgId, const char* name) {
  RankedLine line;
  line.time = time;
  std::strcpy(line.msgId, msgId);
  line.seenId = SeenIdOfMsgId(msgId);
  std::strcpy(line.entry.name, name);
  std::strcpy(line.entry.text, "a line");
  return line;
}

std::string Formatted(const NetState& state) {
  static char text[kNetStateFileLimit];
  return std::string(text, FormatNetState(state, text));
}

NetState& Read(const std::string& text, int expected = 0,
               StateDamage* damage = nullptr) {
  // ReadNetState resets the serial and both counts but not the tables, so entries past the counts
  // may be left from an earlier parse.
  static NetState state;
  StateDamage ignored;
  EXPECT_EQ(ReadNetState(text.data(), text.size(), kNow, state,
                         damage != nullptr ? *damage : ignored),
            expected);
  return state;
}

TEST(NetState, EverythingKeptComesBackAsWritten) {
  static NetState state;
  state.serial = 0x2a;
  state.rows[state.rowCount++] = Row(kNow - 60, "21:1/101 00000001", "ann");
  // An empty MSGID is allowed, though an empty handle or text is not. The byte 0x94 shows that a
  // handle may go beyond ASCII.
  state.rows[state.rowCount++] = Row(kNow - 30, "", "n\x94rd");
  // All sixteen hex digits are in use, so a value cut to 32 bits would show.
  state.rows[1].seenId = 0xfedcba9876543210ULL;
  state.rows[1].sent = kNow - 20;
  PendingPost& post = state.posts[state.postCount++];
  post.serial = 0xffffffff;
  post.time = kNow;
  post.utcOffsetMinutes = -330;
  post.record = {kNow - 1, 5, 4242};
  std::strcpy(post.entry.name, "ann \x82");
  std::strcpy(post.entry.text, "a line");
  state.posts[state.postCount++] = post;
  // A pid of 0 is what makes the writer put "-" for the tag, and the reader turns that back into
  // an empty record.
  state.posts[1].record = RecordTag{};  // one from before records

  const std::string file = Formatted(state);
  const NetState& read = Read(file);
  EXPECT_EQ(read.serial, 0x2au);
  ASSERT_EQ(read.rowCount, 2);
  EXPECT_EQ(read.rows[1].seenId, 0xfedcba9876543210ULL);
  EXPECT_EQ(read.rows[0].sent, 0);
  EXPECT_EQ(read.rows[1].sent, kNow - 20);
  EXPECT_STREQ(read.rows[1].entry.name, "n\x94rd");
  ASSERT_EQ(read.postCount, 2);
  EXPECT_EQ(read.posts[0].serial, 0xffffffffu);
  EXPECT_EQ(read.posts[0].utcOffsetMinutes, -330);
  EXPECT_TRUE(read.posts[0].record == (RecordTag{kNow - 1, 5, 4242}));
  EXPECT_EQ(read.posts[1].record.pid, 0);
  // Formatting the parsed state again also covers the fields not compared one by one above, such
  // as the row times and MSGIDs.
  EXPECT_EQ(Formatted(read), file);
}

TEST(NetState, TheFormsBeforeSentTimesSeenIdsAndRecordsAreRead) {
  // The number of fields tells the forms apart. The first row has five, so its seen id is worked
  // out from the MSGID; the second has six and brings its own id, 7. The post has six instead of
  // seven, so no tag is looked for and its handle is taken from the fifth field.
  const NetState& read =
      Read("serial\t00000010\n"
           "row\t1798085000\t21:1/101 00000001\tann\thello\n"
           "row\t1798085001\t0000000000000007\t21:1/101 00000002\tbob\thi\n"
           "post\t00000010\t1798085100\t60\tneo\twake up\n");
  ASSERT_EQ(read.rowCount, 2);
  EXPECT_EQ(read.rows[0].seenId, SeenIdOfMsgId("21:1/101 00000001"));
  EXPECT_EQ(read.rows[1].seenId, 7u);
  EXPECT_EQ(read.rows[1].sent, 0);
  EXPECT_STREQ(read.rows[1].entry.name, "bob");
  ASSERT_EQ(read.postCount, 1);
  EXPECT_EQ(read.posts[0].record.pid, 0);
  EXPECT_STREQ(read.posts[0].entry.text, "wake up");
}

TEST(NetState, ADamagedLineIsNamedAndPassedOver) {
  // Follows the damaged line in each case, to prove that reading goes on after it.
  const std::string good = "post\t00000011\t1798085100\t0\t-\tneo\tstill read\n";
  // Several cases sit one step past a bound: an offset of 1440 where 1439 is the last allowed,
  // 3471292800 just after kLatestTime, a handle of 13 bytes. The twenty-digit time is refused at
  // its nineteenth digit, before the sum can overflow.
  struct Case {
    const char* why;
    // A std::string, because the NUL case has to carry the bytes after its NUL too.
    std::string line;  // the file's second line
  } cases[] = {
      // Numbers past their bounds, or not written as the state writes them.
      {"a serial of 33 bits", "serial\t100000000"},
      {"a serial that is no hex", "serial\t0x1f"},
      {"a second serial", "serial\t00000002"},
      {"an offset past the int", "post\t00000001\t1798085100\t2147483648\t-\ta\tb"},
      {"an offset of a day", "post\t00000001\t1798085100\t1440\t-\ta\tb"},
      {"a time before 1980", "post\t00000001\t5\t0\t-\ta\tb"},
      {"a time past 2079", "post\t00000001\t3471292800\t0\t-\ta\tb"},
      {"a time past any number", "post\t00000001\t99999999999999999999\t0\t-\ta\tb"},
      {"a time with a plus", "row\t+1798085100\t0000000000000001\t\ta\tb"},
      {"a time with a zero first", "row\t01798085100\t0000000000000001\t\ta\tb"},
      {"a seen id of 65 bits", "row\t1798085100\t10000000000000000\t\ta\tb"},
      {"a sent time past 2079",
       "row\t1798085100\t0000000000000001\t3471292800\t\ta\tb"},
      {"no sent time", "row\t1798085100\t0000000000000001\t\t\ta\tb"},
      {"a record of two parts", "post\t00000001\t1798085100\t0\t5.6\ta\tb"},
      // Strings a wall row cannot hold.
      {"a handle past 12", "row\t1798085100\t0000000000000001\t\tabcdefghijklm\tb"},
      {"an empty text", "post\t00000001\t1798085100\t0\t-\ta\t"},
      {"a control byte", "row\t1798085100\t0000000000000001\t\ta\tb\x1b[2J"},
      {"a NUL",
       std::string("row\t1798085100\t0000000000000001\t\ta\tb") + '\0' + "c"},
      // Lines the state never writes.
      {"too many fields", "row\t1798085100\t1\t\ta\tb\tc\td"},
      {"an unknown line", "hello"},
      {"a line too long", "row\t1798085100\t1\t\ta\t" + std::string(600, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StateDamage damage;
    const NetState& read = Read("serial\t00000001\n" + c.line + "\n" + good,
                                kStateDamaged, &damage);
    EXPECT_EQ(damage.line, 2);
    EXPECT_NE(damage.what[0], '\0');
    // In the second-serial case the 2 is refused before it is stored, so the first serial stands.
    EXPECT_EQ(read.serial, 1u);
    EXPECT_EQ(read.rowCount, 0);
    ASSERT_EQ(read.postCount, 1);
    EXPECT_STREQ(read.posts[0].entry.text, "still read");
  }
  // More rows than a wall has: the thirteenth.
  std::string rows;
  // The rows are all alike: duplicates are accepted, and only the count makes the last one damage.
  for (int i = 0; i < 13; ++i) {
    rows += "row\t1798085100\t0000000000000001\t\ta\tb\n";
  }
  StateDamage damage;
  EXPECT_EQ(Read(rows, kStateDamaged, &damage).rowCount, 12);
  EXPECT_EQ(damage.line, 13);
}

TEST(NetState, ARankOrAPostAheadOfTheClockIsHeldAtIt) {
  // With kAheadSeconds at 300, 1798085406 is kept, while 1798085407 falls back to 1798085106, the
  // clock itself and not the edge of the allowance.
  struct Case {
    long long time;
    long long read;
  } cases[] = {
      {kNow + kAheadSeconds, kNow + kAheadSeconds},
      {kNow + kAheadSeconds + 1, kNow},
      {kNow + 23 * 3600, kNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string time = std::to_string(c.time);
    const NetState& read =
        Read("row\t" + time + "\t0000000000000001\t\ta\tb\npost\t00000001\t" +
             time + "\t0\t-\ta\tb\n");
    EXPECT_EQ(read.rows[0].time, c.read);
    EXPECT_EQ(read.posts[0].time, c.read);
  }
}

TEST(NetState, SerialsNeverRepeat) {
  static NetState state;
  // The larger of last + 1 and the time wins. After 0xffffffff the sum wraps to 0, so the time is
  // taken.
  struct Case {
    unsigned long last;
    long long now;
    unsigned long next;
  } cases[] = {
      {0, 1798085106, 1798085106},           // a new state: the time
      {1798085106, 1798085106, 1798085107},  // twice in one second
      {1798085200, 1798085106, 1798085201},  // ahead of the clock
      {0xffffffff, 1798085106, 1798085106},  // 32 bits, round again
  };
  for (const Case& c : cases) {
    state.serial = c.last;
    EXPECT_EQ(NextSerial(state, c.now), c.next);
  }
}

TEST(NetStateFile, ADamagedFileIsKeptAsItWasAndWrittenAnew) {
  BoardFolder folder;
  // The offset 99999 damages only the second line; the serial, hex a, is still read as 10.
  const std::string damaged =
      "serial\t0000000a\npost\t0000000b\t1798085100\t99999\t-\ta\tb\n";
  folder.Write(kNetStateFileName, damaged);
  static NetStateFile file;
  static NetState state;
  ASSERT_EQ(file.Lock(folder.path().c_str(), 1000), 0);
  StateDamage damage;
  EXPECT_EQ(file.Read(kNow, state, damage), kStateDamaged);
  EXPECT_EQ(damage.line, 2);
  EXPECT_EQ(damage.copyError, 0);
  EXPECT_EQ(folder.Read(kDamagedStateFileName), damaged);
  ASSERT_EQ(file.Store(state), 0);
  file.Release();
  // The expected result defaults to 0, so this also checks that the stored file has no damaged
  // line. The post is gone because the first read never put it in the state.
  const NetState& read = Read(folder.Read(kNetStateFileName));
  EXPECT_EQ(read.serial, 10u);
  EXPECT_EQ(read.postCount, 0);
}

}  // namespace
