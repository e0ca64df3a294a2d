#pragma once

#include <cstddef>
#include <cstdint>

#include "net/seen_format.h"

/// The ids of a store held in memory, each with when it was first seen, in
/// the order they came: fixed tables of some 60 MB, of which only what the
/// ids fill is ever touched, so an object lives in static storage, never on
/// the stack.
class SeenIds {
 public:
  /// The most it holds: a store of the version before, read whole, and
  /// every id one import adds.
  static constexpr std::size_t kCapacity =
      (kSeenFileLimit - sizeof kSeenOldMagic) / kSeenRecordSize + (std::size_t{1} << 20);

  /// Forgets every id.
  void Clear();

  bool Contains(std::uint64_t id) const;

  /// Remembers `id` (never 0) seen at `time`; nothing when it is held.
  /// False, with nothing remembered, when kCapacity are held.
  bool Add(std::uint64_t id, long long time);

  /// Makes room for `count` ids in all before they come, so the table
  /// grows once.
  void Reserve(std::size_t count);

  std::size_t size() const { return count_; }

  /// The ids in the order they came, until SortById.
  const SeenRecord* records() const { return records_; }

  /// Orders the records by id, for a merge with a base.
  void SortById();

 private:
  // No initializers: static storage comes zeroed, and nothing touches a
  // page of the tables before an id does.
  void Grow();
  void Put(std::uint64_t id);

  // The table is a power of two of slots, at most half full.
  static constexpr std::size_t kSlots = std::size_t{1} << 22;
  static_assert(kSlots >= 2 * kCapacity);
  SeenRecord records_[kCapacity];
  std::uint64_t slots_[kSlots];  // 0: free
  std::size_t size_ = 0;         // slots in use
  std::size_t count_ = 0;
};
