#pragma once

#include <limits.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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

/// The most ids one import holds: the file's and those its packets add.
inline constexpr std::size_t kSeenHeldIds = std::size_t{1} << 20;

/// The id of a message by its MSGID's value.
std::uint64_t SeenIdOfMsgId(const char* msgId);

/// The id of a message without a MSGID: its origin, date, sender and text.
std::uint64_t SeenIdOfContent(const char* origin, const char* date,
                              const char* from, const char* text,
                              std::size_t textLength);

/// Open's fault for a file that is no store of seen ids.
inline constexpr int kSeenDamaged = EBADMSG;

/// QUIPWALL.SEEN beside the wall, for one import; the caller holds the
/// network's lock, so the store takes no lock of its own. The ids seen,
/// each with when it was first seen, in memory: fixed tables of about
/// 56 MB, of which only what the ids fill is ever touched, so an object
/// lives in static storage, never on the stack.
class SeenStore {
 public:
  /// Opens the store in `folder` (a missing file is an empty store).
  /// Returns 0, the errno of the fault, or kSeenDamaged when the file is
  /// no such store (damagedAt() then says where).
  int Open(const char* folder, long long now);

  /// Remembers `id`, seen at `now`, until Commit. 0, or ENOSPC once room()
  /// is 0.
  int Add(std::uint64_t id, long long now);

  /// Puts the ids added since Open on the disk (synced) before it returns.
  /// 0 or the errno of the fault (the file then holds what it held, or that
  /// and some of the new ids).
  int Commit(long long now);

  /// Forgets the folder; the ids stay in memory until the next Open.
  void Close() { folder_[0] = '\0'; }

  /// The byte offset of the damage Open found.
  std::uint64_t damagedAt() const { return damagedAt_; }

  /// Reads the store's bytes as Bytes writes them (an empty file is an
  /// empty store); false when they are no such store.
  bool Load(const unsigned char* bytes, std::size_t length);

  /// True when `id` was seen before, or added since Open.
  bool Contains(std::uint64_t id) const;

  /// How many ids are known.
  std::size_t size() const { return count_; }

  /// How many more ids Add takes.
  std::size_t room() const { return kSeenHeldIds - count_; }

  /// The store as a file holds it: those of its ids still to keep at `now`
  /// (every id of the last kSeenKeepSeconds, and at least the newest
  /// kSeenKeepCount, but never more than kSeenMaxIds: the newest first),
  /// written into `out`; returns their length. The store stays as it was.
  std::size_t Bytes(long long now, unsigned char (&out)[kSeenFileLimit]);

 private:
  // No initializers: static storage comes zeroed, and nothing touches a
  // page of the tables before an id does.
  struct Slot {
    std::uint64_t id;  // 0: free
    long long time;
  };
  void Grow();
  void Put(std::uint64_t id, long long time);

  // The table is a power of two, at most half full: its first size_ slots.
  static constexpr std::size_t kSlots = 2 * kSeenHeldIds;
  Slot slots_[kSlots];
  Slot spare_[kSeenHeldIds];  // the ids while the table grows or is sorted
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  std::size_t added_ = 0;  // ids added since Open
  std::uint64_t damagedAt_ = 0;
  char folder_[PATH_MAX] = {};
  unsigned char bytes_[kSeenFileLimit];  // the file as read, then as written
};
