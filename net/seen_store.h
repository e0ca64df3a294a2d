#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// What the network has seen, beside the wall: one id for each message
/// taken in, read and written only by the import, so that a message that
/// comes again (a packet tossed twice, the same message through two links,
/// a line a sysop removed) never enters twice.
inline constexpr const char* kSeenFileName = "QUIPWALL.SEEN";

/// How long an id is kept at least, and how many ids at least.
inline constexpr long long kSeenKeepSeconds = 60LL * 86400;
inline constexpr std::size_t kSeenKeepCount = 50000;

/// The file's size bound: its header and this many ids of 16 bytes.
inline constexpr std::size_t kSeenFileLimit = 8u * 1024 * 1024;
inline constexpr std::size_t kSeenMaxIds = (kSeenFileLimit - 8) / 16;

/// The id of a message by its MSGID's value.
std::uint64_t SeenIdOfMsgId(const char* msgId);

/// The id of a message without a MSGID: its origin, date, sender and text.
std::uint64_t SeenIdOfContent(const char* origin, const char* date,
                              const char* from, const char* text,
                              std::size_t textLength);

/// The ids seen, each with when it was first seen, in memory.
class SeenStore {
 public:
  /// Reads the store's bytes as Bytes writes them (an empty file is an
  /// empty store); false when they are no such store.
  bool Load(const unsigned char* bytes, std::size_t length);

  /// True when `id` was seen.
  bool Contains(std::uint64_t id) const;

  /// Remembers `id`, seen at `now`; nothing when it is known.
  void Add(std::uint64_t id, long long now);

  /// How many ids are known.
  std::size_t size() const { return count_; }

  /// The store as a file holds it: those of its ids still to keep at `now`
  /// (every id of the last kSeenKeepSeconds, and at least the newest
  /// kSeenKeepCount, but never more than kSeenMaxIds: the newest first).
  std::vector<unsigned char> Bytes(long long now) const;

 private:
  struct Slot {
    std::uint64_t id = 0;  // 0: free
    long long time = 0;
  };
  void Grow();
  void Put(std::uint64_t id, long long time);

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};
