#include "net/seen_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/board_folder.h"

namespace {

constexpr long long kNow = 1798085106;
constexpr long long kDay = 86400;

// A store is too large for the stack: the tests share static ones.
SeenStore& Store(int which = 0) {
  static SeenStore stores[2];
  return stores[which];
}

// Ids of their own for each test: `n` from `first`.
std::vector<std::uint64_t> Ids(std::uint64_t first, std::size_t n) {
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < n; ++i) {
    ids.push_back(SeenIdOfMsgId(("21:1/101 " + std::to_string(first + i)).c_str()));
  }
  return ids;
}

// One import's worth: opens the store in `folder`, adds `ids` seen at
// `time`, commits at `now`.
void Commit(const BoardFolder& folder, const std::vector<std::uint64_t>& ids,
            long long time = kNow, long long now = kNow) {
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.path().c_str(), now), 0);
  for (std::uint64_t id : ids) ASSERT_EQ(store.Add(id, time), 0);
  ASSERT_EQ(store.Commit(now), 0);
  store.Close();
}

// How many of `ids` the store in `folder` holds, opened afresh.
std::size_t Held(const BoardFolder& folder, const std::vector<std::uint64_t>& ids) {
  SeenStore& store = Store(1);
  EXPECT_EQ(store.Open(folder.path().c_str(), kNow), 0);
  std::size_t held = 0;
  for (std::uint64_t id : ids) held += store.Contains(id) ? 1 : 0;
  store.Close();
  return held;
}

std::size_t FileSize(const BoardFolder& folder) {
  struct stat file {};
  EXPECT_EQ(stat(folder.File(kSeenFileName).c_str(), &file), 0);
  return static_cast<std::size_t>(file.st_size);
}

std::vector<std::uint64_t> Joined(std::vector<std::uint64_t> a,
                                  const std::vector<std::uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SeenStore, IdsTellMessagesApart) {
  BoardFolder folder;
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.path().c_str(), kNow), 0);
  store.Add(SeenIdOfMsgId("21:1/101 0000002a"), kNow);
  store.Add(
      SeenIdOfContent("21:1/101", "24 Dec 26  04:05:06", "ann", "hello\r", 6),
      kNow);
  struct Case {
    std::uint64_t id;
    bool seen;
  } cases[] = {
      {SeenIdOfMsgId("21:1/101 0000002a"), true},
      {SeenIdOfMsgId("21:1/101 0000002b"), false},
      {SeenIdOfMsgId("21:1/1010000002a"), false},
      {SeenIdOfContent("21:1/101", "24 Dec 26  04:05:06", "ann", "hello\r", 6),
       true},
      // Fields do not run into each other.
      {SeenIdOfContent("21:1/101", "24 Dec 26  04:05:06", "an", "nhello\r", 7),
       false},
      {SeenIdOfContent("21:1/101", "24 Dec 26  04:05:07", "ann", "hello\r", 6),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(store.Contains(c.id), c.seen);
  // The values the ids already on the disk were made with.
  EXPECT_EQ(SeenIdOfMsgId("21:1/101 0000002a"), 0x1f6a16506abebb70ULL);
  EXPECT_EQ(
      SeenIdOfContent("21:1/101", "24 Dec 26  04:05:06", "ann", "hello\r", 6),
      0xbb7dd4a619ad3622ULL);
  store.Close();
}

TEST(SeenStore, FindsWhatWasCommittedAfterAReopen) {
  const std::size_t past = kSeenBatchLimit + 1;  // more than one batch holds
  struct Case {
    const char* why;
    std::vector<std::size_t> commits;  // the ids each import adds
    bool compacted;                     // the file is a base alone after
  } cases[] = {
      // The first commit writes the file; the next ones append.
      {"one", {10}, true},
      {"appended", {10, 1, 300}, false},
      // The journal at its bound: the commit that would pass it compacts,
      // and the next appends again.
      {"past the bound in one", {past}, true},
      {"past the bound in many", {10, kSeenBatchLimit / 2, kSeenBatchLimit / 2 + 2}, true},
      // Up to it exactly: appended.
      {"up to the bound", {10, kSeenBatchLimit / 2, kSeenBatchLimit / 2}, false},
      {"appended after a compaction", {10, past, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    std::vector<std::uint64_t> all;
    for (std::size_t n : c.commits) {
      const std::vector<std::uint64_t> ids = Ids(all.size(), n);
      Commit(folder, ids);
      all = Joined(all, ids);
      EXPECT_EQ(Held(folder, all), all.size());
    }
    EXPECT_EQ(Held(folder, Ids(all.size(), 100)), 0u);
    EXPECT_EQ(FileSize(folder) == SeenBaseSize(all.size()), c.compacted)
        << FileSize(folder);
    EXPECT_LE(FileSize(folder), kSeenFileLimit);
  }
}

TEST(SeenStore, AddsInOneOpenAcrossItsCommits) {
  BoardFolder folder;
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.path().c_str(), kNow), 0);
  const std::vector<std::uint64_t> first = Ids(0, kSeenBatchLimit + 1);
  for (std::uint64_t id : first) ASSERT_EQ(store.Add(id, kNow), 0);
  ASSERT_EQ(store.Commit(kNow), 0);  // compacts
  const std::vector<std::uint64_t> then = Ids(first.size(), 3);
  for (std::uint64_t id : then) ASSERT_EQ(store.Add(id, kNow), 0);
  ASSERT_EQ(store.Commit(kNow), 0);  // appends
  EXPECT_TRUE(store.Contains(first[7]));
  EXPECT_TRUE(store.Contains(then[2]));
  store.Close();
  EXPECT_EQ(Held(folder, Joined(first, then)), first.size() + then.size());
}

TEST(SeenStore, KeepsTheNewestWithinItsBound) {
  struct Case {
    const char* why;
    std::size_t old;     // ids seen 61 days ago, a second apart
    std::size_t recent;  // ids seen 59 days ago
    std::size_t kept;
  } cases[] = {
      // Few: every id kept, however old.
      {"few", 10, 10, 20},
      // Many old ones: only the newest of them, up to the count.
      {"many old", kSeenKeepCount + 100, 5, kSeenKeepCount},
      // Many recent ones: all of the last 60 days, past the count.
      {"many recent", 100, kSeenKeepCount + 7, kSeenKeepCount + 7},
      // More recent ones than a file holds: the bound.
      {"more than the bound", 0, kSeenMaxIds + 3, kSeenMaxIds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    SeenStore& store = Store();
    ASSERT_EQ(store.Open(folder.path().c_str(), kNow), 0);
    const std::vector<std::uint64_t> old = Ids(0, c.old);
    const std::vector<std::uint64_t> recent = Ids(c.old, c.recent);
    for (std::size_t i = 0; i < old.size(); ++i) {
      store.Add(old[i], kNow - 61 * kDay + static_cast<long long>(i));
    }
    for (std::uint64_t id : recent) store.Add(id, kNow - 59 * kDay);
    ASSERT_EQ(store.Commit(kNow), 0);
    store.Close();
    EXPECT_LE(FileSize(folder), kSeenFileLimit);
    SeenStore& read = Store(1);
    ASSERT_EQ(read.Open(folder.path().c_str(), kNow), 0);
    EXPECT_EQ(read.size(), c.kept);
    // The newest are the ones kept.
    if (!old.empty()) {
      EXPECT_EQ(read.Contains(old.back()), c.kept > c.recent);
      EXPECT_EQ(read.Contains(old.front()), c.kept == c.old + c.recent);
    }
    read.Close();
  }
}

TEST(SeenStore, OfIdsSeenAtOneTimeKeepsTheLowerWhenSomeMustGo) {
  BoardFolder folder;
  std::vector<std::uint64_t> ids = Ids(0, kSeenKeepCount + 10);
  Commit(folder, ids, kNow - 90 * kDay);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(Held(folder, std::vector<std::uint64_t>(ids.begin(), ids.begin() + kSeenKeepCount)),
            kSeenKeepCount);
  EXPECT_EQ(Held(folder, std::vector<std::uint64_t>(ids.begin() + kSeenKeepCount, ids.end())),
            0u);
}

TEST(SeenStore, ACompactionKeepsTheBaseTheJournalAndWhatWasAdded) {
  BoardFolder folder;
  // A base of old ids, a journal of recent ones, then a commit that
  // compacts: every id of the three is kept (fewer than the count).
  const std::vector<std::uint64_t> base = Ids(0, 2000);
  const std::vector<std::uint64_t> journal = Ids(2000, kSeenBatchLimit - 10);
  const std::vector<std::uint64_t> added = Ids(20000, 50);
  Commit(folder, base, kNow - 300 * kDay);
  Commit(folder, journal, kNow - kDay);
  EXPECT_GT(FileSize(folder), SeenBaseSize(base.size()));
  Commit(folder, added);
  const std::size_t all = base.size() + journal.size() + added.size();
  EXPECT_EQ(FileSize(folder), SeenBaseSize(all));
  EXPECT_EQ(Held(folder, Joined(Joined(base, journal), added)), all);
  // Where the count is passed, the old base goes first.
  const std::vector<std::uint64_t> more = Ids(30000, kSeenKeepCount);
  Commit(folder, more);
  EXPECT_EQ(Held(folder, base), 0u);
  EXPECT_EQ(Held(folder, more), more.size());
}

TEST(SeenStore, RoomForEveryIdOneImportAdds) {
  BoardFolder folder;
  Commit(folder, Ids(0, 1000));
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.path().c_str(), kNow), 0);
  EXPECT_EQ(store.room(), kSeenHeldIds);
  for (std::uint64_t id = 1; id <= kSeenHeldIds; ++id) {
    ASSERT_EQ(store.Add(id, kNow + static_cast<long long>(id)), 0);
  }
  EXPECT_EQ(store.room(), 0u);
  struct Case {
    const char* why;
    std::uint64_t id;
    int added;
  } cases[] = {
      // One held already: nothing to remember.
      {"held", 1, 0},
      {"in the file", Ids(0, 1)[0], 0},
      // A new one past the bound: refused, nothing overwritten.
      {"new", kSeenHeldIds + 1, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(store.Add(c.id, kNow), c.added);
  }
  EXPECT_FALSE(store.Contains(kSeenHeldIds + 1));
  EXPECT_TRUE(store.Contains(kSeenHeldIds));
  // All of them past the file's bound: the newest kept.
  ASSERT_EQ(store.Commit(kNow), 0);
  EXPECT_EQ(store.room(), kSeenHeldIds);
  store.Close();
  EXPECT_LE(FileSize(folder), kSeenFileLimit);
  EXPECT_EQ(Held(folder, {kSeenHeldIds, kSeenHeldIds - kSeenMaxIds + 1,
                          kSeenHeldIds - kSeenMaxIds}),
            2u);
}

// The bytes of a store of the version before: a magic, then each id with
// its time, newest first.
std::string OldStore(const std::vector<std::uint64_t>& ids, long long time) {
  std::string bytes(kSeenOldMagic, sizeof kSeenOldMagic);
  for (std::uint64_t id : ids) {
    unsigned char record[16];
    PutLe64(record, id);
    PutLe64(record + 8, static_cast<std::uint64_t>(time));
    bytes.append(reinterpret_cast<char*>(record), sizeof record);
  }
  return bytes;
}

TEST(SeenStore, ReadsAStoreOfTheVersionBeforeAndWritesItAnew) {
  BoardFolder folder;
  const std::vector<std::uint64_t> old = Ids(0, 300);
  folder.Write(kSeenFileName, OldStore(old, kNow - 100 * kDay));
  EXPECT_EQ(Held(folder, old), old.size());
  // Its first commit writes it in this version's form, even with no id new.
  Commit(folder, {});
  EXPECT_EQ(FileSize(folder), SeenBaseSize(old.size()));
  const std::vector<std::uint64_t> added = Ids(300, 5);
  Commit(folder, added);
  EXPECT_EQ(Held(folder, Joined(old, added)), old.size() + added.size());
}

TEST(SeenStore, AMissingOrEmptyFileIsAnEmptyStore) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    BoardFolder folder;
    if (empty) folder.Write(kSeenFileName, "");
    EXPECT_EQ(Held(folder, Ids(0, 3)), 0u);
    Commit(folder, Ids(0, 3));
    EXPECT_EQ(Held(folder, Ids(0, 3)), 3u);
  }
}

// A store's file as commits of `commits` ids each leave it (the first
// writes a base, the others append a batch each); `ends` gets where each
// part ends.
std::string StoreBytes(const std::vector<std::size_t>& commits,
                       std::vector<std::size_t>* ends = nullptr) {
  BoardFolder folder;
  std::uint64_t first = 0;
  for (std::size_t n : commits) {
    Commit(folder, Ids(first, n), kNow);
    first += n;
    if (ends != nullptr) ends->push_back(FileSize(folder));
  }
  return folder.Read(kSeenFileName);
}

void Put64(std::string& bytes, std::size_t at, std::uint64_t value) {
  unsigned char raw[8];
  PutLe64(raw, value);
  bytes.replace(at, 8, reinterpret_cast<char*>(raw), 8);
}

std::uint64_t Get64(const std::string& bytes, std::size_t at) {
  return GetLe64(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// The header's checksum made right again after a change to the header or
// the index, so the change itself is what a reader meets.
void Reseal(std::string& bytes) {
  const std::size_t blocks = (Get64(bytes, 8) + kSeenBlockIds - 1) / kSeenBlockIds;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  Put64(bytes, 56, SeenHeaderChecksum(raw, raw + kSeenHeaderSize, blocks * 8));
}

TEST(SeenStore, AnIdInTheBaseAndTheJournalBothIsKeptOnce) {
  // Only a file written otherwise has one twice: the journal's bytes made
  // here, a full batch repeating ids of the base, seen later.
  std::string bytes = StoreBytes({100});
  std::vector<SeenRecord> batch;
  for (std::uint64_t id : Ids(50, kSeenBatchLimit)) batch.push_back({id, kNow + 5});
  std::vector<unsigned char> raw(kSeenBatchHeaderSize + batch.size() * kSeenRecordSize);
  bytes.append(reinterpret_cast<char*>(raw.data()),
               WriteSeenBatch(batch.data(), batch.size(), raw.data()));
  BoardFolder folder;
  folder.Write(kSeenFileName, bytes);
  Commit(folder, Ids(90000, 1));  // the journal is full: compacts
  const std::size_t distinct = 50 + kSeenBatchLimit + 1;
  EXPECT_EQ(FileSize(folder), SeenBaseSize(distinct));
  EXPECT_EQ(Held(folder, Joined(Ids(0, 50 + kSeenBatchLimit), Ids(90000, 1))), distinct);
}

TEST(SeenStore, TellsWhereAFileIsNoStore) {
  const std::string base = StoreBytes({2000});  // 4 blocks
  std::vector<std::size_t> ends;
  const std::string journal = StoreBytes({2000, 10, 10}, &ends);
  const std::size_t indexAt = kSeenHeaderSize;
  struct Case {
    const char* why;
    std::string bytes;
    std::uint64_t at;
  } cases[] = {
      // The header.
      {"no store", "junk", 0},
      {"cut in its magic", base.substr(0, 5), 5},
      {"cut in its header", base.substr(0, 30), 30},
      {"another version", std::string(base).replace(6, 1, "3"), 0},
      {"a count past the bound",
       [&] {
         std::string b = base;
         Put64(b, 8, kSeenMaxIds + 1);
         return b;
       }(),
       8},
      {"no zeros where they must be", std::string(base).replace(40, 1, "\1"), 40},
      {"a header that fails its checksum", std::string(base).replace(17, 1, "\7"), 56},
      // The index: out of order, though its checksum is right.
      {"an index out of order",
       [&] {
         std::string b = base;
         const std::uint64_t first = Get64(b, indexAt);
         Put64(b, indexAt, Get64(b, indexAt + 8));
         Put64(b, indexAt + 8, first);
         Reseal(b);
         return b;
       }(),
       indexAt + 8},
      // The base is written whole before it takes the name: cut is damage.
      {"a base cut short", base.substr(0, base.size() - 100), base.size() - 100},
      // The journal: a batch no commit wrote, with a whole one after it.
      {"a batch garbled",
       std::string(journal).replace(ends[1] - 3, 1, "\x55"), ends[0]},
      {"a journal past its bound",
       base + std::string(kSeenJournalLimit + 16, 'x'), base.size() + kSeenJournalLimit},
      // The version before: whole records, within the bound.
      {"an old store with a part record", OldStore(Ids(0, 3), kNow) + "12345",
       sizeof kSeenOldMagic + 3 * 16},
      {"an old store past the bound",
       OldStore(Ids(0, (kSeenFileLimit - 8) / 16 + 1), kNow), kSeenFileLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    folder.Write(kSeenFileName, c.bytes);
    SeenStore& store = Store();
    EXPECT_EQ(store.Open(folder.path().c_str(), kNow), kSeenDamaged);
    EXPECT_EQ(store.damagedAt(), c.at);
    // Nothing is written over it.
    EXPECT_EQ(store.Commit(kNow), EBADF);
    EXPECT_EQ(folder.Read(kSeenFileName), c.bytes);
  }
}

TEST(SeenStore, DropsWhatACommitCutShortLeft) {
  std::vector<std::size_t> ends;
  const std::string bytes = StoreBytes({100, 10, 20}, &ends);
  const std::string whole = bytes.substr(0, ends[1]);
  const std::string torn = bytes.substr(ends[1]);
  struct Case {
    const char* why;
    std::string tail;  // after the whole batches
  } cases[] = {
      {"cut in the batch's magic", torn.substr(0, 3)},
      {"cut in its header", torn.substr(0, 10)},
      {"cut in its records", torn.substr(0, torn.size() - 5)},
      // Where the size was set and the bytes never came.
      {"zeros where it should be", std::string(torn.size(), '\0')},
      {"its length whole, its bytes not", std::string(torn).replace(torn.size() - 9, 4, 4, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    folder.Write(kSeenFileName, whole + c.tail);
    const std::vector<std::uint64_t> kept = Ids(0, 110);
    EXPECT_EQ(Held(folder, kept), kept.size());
    EXPECT_EQ(Held(folder, Ids(110, 20)), 0u);
    // The next commit writes where the whole batches end.
    const std::vector<std::uint64_t> added = Ids(500, 4);
    Commit(folder, added);
    EXPECT_EQ(Held(folder, Joined(kept, added)), kept.size() + added.size());
    EXPECT_EQ(FileSize(folder), whole.size() + kSeenBatchHeaderSize + 4 * kSeenRecordSize);
  }
}

TEST(SeenStore, ABlockUnlikeItsIndexEntryCountsAsSeenAndFailsTheCommit) {
  BoardFolder folder;
  std::string bytes = StoreBytes({2000});
  // The third block's entry a little above its first id: still in order,
  // its checksum right, and a lie.
  const std::size_t entry = kSeenHeaderSize + 2 * 8;
  Put64(bytes, entry, Get64(bytes, entry) + 1);
  Reseal(bytes);
  folder.Write(kSeenFileName, bytes);
  const std::size_t idsAt = kSeenHeaderSize + 4 * 8;
  const std::size_t blockAt = idsAt + 2 * kSeenBlockIds * 8;
  const std::uint64_t inThatBlock = Get64(bytes, blockAt + 8 * 10);
  SeenStore& store = Store();
  ASSERT_EQ(store.Open(folder.path().c_str(), kNow), 0);
  EXPECT_TRUE(store.Contains(inThatBlock));
  EXPECT_EQ(store.Add(SeenIdOfMsgId("new"), kNow), 0);
  EXPECT_EQ(store.Commit(kNow), kSeenDamaged);
  EXPECT_EQ(store.damagedAt(), blockAt);
  store.Close();
  EXPECT_EQ(folder.Read(kSeenFileName), bytes);
}

TEST(SeenStore, AFileIsTheWallOwnersAndKeepsItsModeWhenWrittenAnew) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  struct Case {
    const char* why;
    bool existing;  // a store there before, of its own owner and mode
    uid_t uid;      // whose the store is after
    mode_t mode;
  } cases[] = {
      // A new store: the wall's owner and group, the mode the umask leaves.
      {"new", false, 4321, 0644},
      // Written anew by a compaction: as the store was.
      {"written anew", true, 5432, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    folder.WriteSettings("Lines = 0\n");
    ASSERT_EQ(chown(folder.File(BoardFolder::kSettings).c_str(), 4321, 4321), 0);
    if (c.existing) {
      Commit(folder, Ids(0, 3));
      ASSERT_EQ(chown(folder.File(kSeenFileName).c_str(), 5432, 5432), 0);
      ASSERT_EQ(chmod(folder.File(kSeenFileName).c_str(), 0640), 0);
    }
    const mode_t mask = umask(022);
    Commit(folder, Ids(10, kSeenBatchLimit + 1));  // compacts
    umask(mask);
    struct stat file {};
    ASSERT_EQ(stat(folder.File(kSeenFileName).c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, c.uid);
    EXPECT_EQ(file.st_gid, c.uid);
    EXPECT_EQ(file.st_mode & 07777, c.mode);
  }
}

}  // namespace

#include "net/net_test_support.h"

namespace {

// Damage found past the store's open, in a block a message's id led to, is
// named as damage, as damage found at the open is.
TEST(SeenStore, DamageFoundByAnImportIsNamedAsDamage) {
  std::string bytes = StoreBytes({2000});
  const std::size_t entry = kSeenHeaderSize + 2 * 8;
  Put64(bytes, entry, Get64(bytes, entry) + 1);
  Reseal(bytes);
  const std::size_t idsAt = kSeenHeaderSize + 4 * 8;
  const std::size_t blockAt = idsAt + 2 * kSeenBlockIds * 8;
  const std::uint64_t low = Get64(bytes, blockAt);
  const std::uint64_t high = Get64(bytes, blockAt + 8 * (kSeenBlockIds - 1));
  // A message whose MSGID's id lies in that block.
  int serial = 0;
  for (; serial < 2000; ++serial) {
    const std::uint64_t id =
        SeenIdOfMsgId(("21:1/101 " + std::to_string(serial)).c_str());
    if (id > low && id < high) break;
  }
  ASSERT_LT(serial, 2000);
  NetBoard board;
  board.folder.Write(kSeenFileName, bytes);
  TestMessage m = EchoFrom("21:1/101", 1, "ann", "again");
  m.text.replace(m.text.find("21:1/101 00000001"), 17,
                 "21:1/101 " + std::to_string(serial));
  board.folder.Write("outb/a.pkt", PacketBytes({21, 1, 100, 0}, {21, 1, 100, 1},
                                                "WALLPW", {m}));
  testing::internal::CaptureStderr();
  ImportSummary s;
  EXPECT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow + 60, s), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quipwall: QUIPWALL.SEEN: damaged at byte " + std::to_string(blockAt) +
                ": no mail is read until it is moved aside (a new one then starts "
                "empty)\n");
  EXPECT_EQ(board.folder.Read(kSeenFileName), bytes);
}

}  // namespace
