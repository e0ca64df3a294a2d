/*
 * Keeps records in the order they were added, beside an open-addressed table of their ids in which
 * 0 marks a free slot. Add grows the table before it passes half full, so probing always meets a
 * free slot. Sorting the records leaves look-ups right, as the table holds ids, not positions.
 */
#include "net/seen_ids.h"

#include <algorithm>

namespace {

std::size_t Index(std::uint64_t id, std::size_t size) {
  // The mask needs `size` to be a power of two.
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 20) &
         (size - 1);
}

}  // namespace

void SeenIds::Clear() {
  std::fill(slots_, slots_ + size_, 0);
  size_ = 0;
  count_ = 0;
}

bool SeenIds::Contains(std::uint64_t id) const {
  if (size_ == 0) return false;
  for (std::size_t i = Index(id, size_);; i = (i + 1) & (size_ - 1)) {
    if (slots_[i] == id) return true;
    if (slots_[i] == 0) return false;
  }
}

bool SeenIds::Add(std::uint64_t id, long long time) {
  if (id == 0) return true;
  // When full, only an id already held succeeds.
  if (count_ == kCapacity) return Contains(id);
  // At most half full, so a look-up ends soon.
  if ((count_ + 1) * 2 > size_) Grow();
  std::size_t i = Index(id, size_);
  for (; slots_[i] != 0; i = (i + 1) & (size_ - 1)) {
    // A duplicate keeps its earlier record and time.
    if (slots_[i] == id) return true;
  }
  slots_[i] = id;
  records_[count_++] = SeenRecord{id, time};
  return true;
}

void SeenIds::Reserve(std::size_t count) {
  if (count > kCapacity) count = kCapacity;
  while (count * 2 > size_) Grow();
}

void SeenIds::Grow() {
  std::fill(slots_, slots_ + size_, 0);
  size_ = size_ == 0 ? 1024 : size_ * 2;
  // A new size moves the slots, so all ids are placed again from records_.
  for (std::size_t i = 0; i < count_; ++i) Put(records_[i].id);
}

void SeenIds::Put(std::uint64_t id) {
  std::size_t i = Index(id, size_);
  while (slots_[i] != 0) i = (i + 1) & (size_ - 1);
  slots_[i] = id;
}

void SeenIds::SortById() {
  std::sort(records_, records_ + count_,
            [](const SeenRecord& a, const SeenRecord& b) { return a.id < b.id; });
}
