#include "net/seen_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr long long kNow = 1798085106;
constexpr long long kDay = 86400;

// A store is too large for the stack: each test takes a static one, emptied.
SeenStore& EmptyStore(int which = 0) {
  static SeenStore stores[2];
  stores[which].Load(nullptr, 0);
  return stores[which];
}

TEST(SeenStore, KeepsWhatItMustAcrossASave) {
  struct Case {
    const char* why;
    std::size_t old;     // ids seen 61 days ago
    std::size_t recent;  // ids seen 59 days ago
    std::size_t kept;
  } cases[] = {
      // Few: every id kept, however old.
      {"few", 10, 10, 20},
      // Many old ones: only the newest of them, up to the count.
      {"many old", kSeenKeepCount + 100, 5, kSeenKeepCount},
      // Many recent ones: all of the last 60 days, past the count.
      {"many recent", 100, kSeenKeepCount + 7, kSeenKeepCount + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SeenStore& store = EmptyStore();
    for (std::size_t i = 0; i < c.old; ++i) {
      store.Add(SeenIdOfMsgId(("old " + std::to_string(i)).c_str()),
                kNow - 61 * kDay + static_cast<long long>(i));
    }
    for (std::size_t i = 0; i < c.recent; ++i) {
      store.Add(SeenIdOfMsgId(("new " + std::to_string(i)).c_str()),
                kNow - 59 * kDay);
    }
    static unsigned char bytes[kSeenFileLimit];
    const std::size_t length = store.Bytes(kNow, bytes);
    SeenStore& read = EmptyStore(1);
    ASSERT_TRUE(read.Load(bytes, length));
    EXPECT_EQ(read.size(), c.kept);
    // The newest are the ones kept.
    EXPECT_TRUE(read.Contains(SeenIdOfMsgId("new 0")));
    if (c.old > 0) {
      const std::string newestOld = "old " + std::to_string(c.old - 1);
      EXPECT_EQ(read.Contains(SeenIdOfMsgId(newestOld.c_str())),
                c.kept > c.recent);
    }
  }
}

TEST(SeenStore, IdsTellMessagesApart) {
  SeenStore& store = EmptyStore();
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
}

TEST(SeenStore, HoldsAtMostItsBound) {
  SeenStore& store = EmptyStore();
  for (std::size_t i = 1; i <= kSeenHeldIds; ++i) {
    ASSERT_EQ(store.Add(i, kNow), 0);
  }
  EXPECT_EQ(store.room(), 0u);
  struct Case {
    const char* why;
    std::uint64_t id;
    bool added;
  } cases[] = {
      // One held already: nothing to remember.
      {"held", 1, true},
      // A new one past the bound: refused, nothing overwritten.
      {"new", kSeenHeldIds + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(store.Add(c.id, kNow) == 0, c.added);
    EXPECT_EQ(store.size(), kSeenHeldIds);
  }
  EXPECT_FALSE(store.Contains(kSeenHeldIds + 1));
  EXPECT_TRUE(store.Contains(kSeenHeldIds));
}

TEST(SeenStore, RefusesWhatIsNoStore) {
  SeenStore& store = EmptyStore();
  const std::string cases[] = {"junk", std::string("QWSEEN1\n") + "12345",
                               std::string("QWSEEN2\n") + std::string(16, 'x')};
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(store.Load(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
  EXPECT_TRUE(store.Load(nullptr, 0));
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
