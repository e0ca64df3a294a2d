/*
 * Turns messages into 64-bit ids and holds them in an open-addressed hash table that loads from
 * and saves to a flat run of bytes. Load and Add look an id up first, then store it through Put,
 * which has Grow enlarge the table before it passes half full. Grow and Bytes both use spare_ as
 * scratch space, so its contents mean nothing between calls.
 */
#include "net/seen_store.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'Q', 'W', 'S', 'E', 'E', 'N', '1', '\n'};

// FNV-1a, 64 bits, over a kind's letter and the fields, NUL between.
class Hash {
 public:
  explicit Hash(char kind) { Add(&kind, 1); }
  void Add(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      value_ ^= static_cast<unsigned char>(bytes[i]);
      value_ *= 0x100000001b3ULL;
    }
  }
  // The + 1 hashes the closing NUL too; without it "ann", "hello" would give the same id as "an",
  // "nhello".
  void AddField(const char* text) { Add(text, std::strlen(text) + 1); }
  // 0 marks a free slot.
  std::uint64_t value() const { return value_ == 0 ? 1 : value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

void Put64(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

std::uint64_t Get64(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

std::size_t Index(std::uint64_t id, std::size_t size) {
  // The mask needs size to be a power of two: 1024 gives slots 0 to 1023.
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 20) &
         (size - 1);
}

}  // namespace

std::uint64_t SeenIdOfMsgId(const char* msgId) {
  Hash hash('M');
  hash.AddField(msgId);
  return hash.value();
}

std::uint64_t SeenIdOfContent(const char* origin, const char* date,
                              const char* from, const char* text,
                              std::size_t textLength) {
  Hash hash('C');
  hash.AddField(origin);
  hash.AddField(date);
  hash.AddField(from);
  hash.Add(text, textLength);
  return hash.value();
}

bool SeenStore::Load(const unsigned char* bytes, std::size_t length) {
  // Must run before size_ becomes 0, as it clears just the slots in use; ids left there would
  // reappear once the table grows over them.
  std::fill(slots_, slots_ + size_, Slot{});
  size_ = 0;
  count_ = 0;
  if (length == 0) return true;
  if (length < sizeof kMagic ||
      std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
      (length - sizeof kMagic) % 16 != 0 || length > kSeenFileLimit) {
    return false;
  }
  for (std::size_t at = sizeof kMagic; at < length; at += 16) {
    const std::uint64_t id = Get64(bytes + at);
    // Of two equal ids the first wins. The length limit allows 524287 ids, fewer than
    // kSeenHeldIds, so Put needs no bound check here.
    if (id != 0 && !Contains(id)) {
      Put(id, static_cast<long long>(Get64(bytes + at + 8)));
    }
  }
  return true;
}

bool SeenStore::Contains(std::uint64_t id) const {
  if (size_ == 0) return false;
  // Ids are not removed singly, so a free slot proves the id absent.
  for (std::size_t i = Index(id, size_);; i = (i + 1) & (size_ - 1)) {
    if (slots_[i].id == id) return true;
    if (slots_[i].id == 0) return false;
  }
}

bool SeenStore::Add(std::uint64_t id, long long now) {
  if (id == 0 || Contains(id)) return true;
  if (count_ == kSeenHeldIds) return false;
  Put(id, now);
  return true;
}

// Every id is placed anew because its slot depends on size_. Put cannot re-enter Grow here: 512
// ids from 1024 slots go into 2048, which take 1024.
void SeenStore::Grow() {
  std::size_t held = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    if (slots_[i].id != 0) spare_[held++] = slots_[i];
  }
  std::fill(slots_, slots_ + size_, Slot{});
  size_ = size_ == 0 ? 1024 : size_ * 2;
  count_ = 0;
  for (std::size_t i = 0; i < held; ++i) Put(spare_[i].id, spare_[i].time);
}

void SeenStore::Put(std::uint64_t id, long long time) {
  // At most half full, so a look-up ends soon.
  if ((count_ + 1) * 2 > size_) Grow();
  std::size_t i = Index(id, size_);
  while (slots_[i].id != 0) i = (i + 1) & (size_ - 1);
  slots_[i] = Slot{id, time};
  ++count_;
}

std::size_t SeenStore::Bytes(long long now,
                             unsigned char (&out)[kSeenFileLimit]) {
  std::size_t held = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    if (slots_[i].id != 0) spare_[held++] = slots_[i];
  }
  std::sort(spare_, spare_ + held, [](const Slot& a, const Slot& b) {
    return a.time != b.time ? a.time > b.time : a.id < b.id;
  });
  std::size_t keep = 0;
  // Newest come first, so the first id both past the count and too old ends the run: of 50100 old
  // and 5 recent ids, 50000 stay.
  while (
      keep < held && keep < kSeenMaxIds &&
      (keep < kSeenKeepCount || spare_[keep].time >= now - kSeenKeepSeconds)) {
    ++keep;
  }
  std::memcpy(out, kMagic, sizeof kMagic);
  for (std::size_t i = 0; i < keep; ++i) {
    Put64(out + sizeof kMagic + i * 16, spare_[i].id);
    Put64(out + sizeof kMagic + i * 16 + 8,
          static_cast<std::uint64_t>(spare_[i].time));
  }
  return sizeof kMagic + keep * 16;
}
