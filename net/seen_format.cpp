/*
 * Turns the store's header and journal batches into bytes and back, and tells sound bytes from
 * damaged ones by checksum. A base's sections are fed to SeenChecksum in pieces, their sums joined
 * by SeenBaseChecksum and stored in the header, whose own checksum also covers the index. For a
 * journal, SeenBatchSize judges each batch, and where it gives 0, SeenTornTail tells a commit cut
 * short from damage.
 */
#include "net/seen_format.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

// Where the header's fields lie.
constexpr std::size_t kCountAt = 8;
constexpr std::size_t kEpochAt = 16;
constexpr std::size_t kBaseChecksumAt = 24;
constexpr std::size_t kZerosAt = 32;
constexpr std::size_t kHeaderChecksumAt = 56;

// Skips bytes 8 to 15, where the sum itself is stored. `size` must be at least
// kSeenBatchHeaderSize, or the subtraction wraps.
std::uint64_t BatchChecksum(const unsigned char* batch, std::size_t size) {
  SeenChecksum sum;
  sum.Add(batch, 8);
  sum.Add(batch + kSeenBatchHeaderSize, size - kSeenBatchHeaderSize);
  return sum.value();
}

}  // namespace

void SeenChecksum::Mix(std::uint64_t word) {
  state_ = (state_ ^ word) * kMultiplier;
  // The product carries bits only upward; the shift brings high ones back down.
  state_ ^= state_ >> 29;
}

void SeenChecksum::Add(const unsigned char* bytes, std::size_t length) {
  std::size_t i = 0;
  // A word at a time once whole words line up: a base is megabytes.
  while (i < length && length_ % 8 != 0) {
    // Filled from the low end, as GetLe64 reads a word, so the cutting of the pieces does not
    // matter: 3 bytes and then 13 mix the same two words as 16 at once.
    partial_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      Mix(partial_);
      partial_ = 0;
    }
  }
  for (; i + 8 <= length; i += 8) {
    Mix(GetLe64(bytes + i));
    length_ += 8;
  }
  for (; i < length; ++i) {
    partial_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
    ++length_;
  }
}

std::uint64_t SeenChecksum::value() const {
  // Finishes on a copy, so more bytes can be added afterwards.
  SeenChecksum last = *this;
  // A last zero byte leaves partial_ as it was; the length mixed in makes the sums differ.
  last.Mix(last.partial_ ^ (last.length_ << 3));
  last.Mix(last.length_);
  return last.state_;
}

std::uint64_t SeenBaseChecksum(const SeenChecksum& ids,
                               const SeenChecksum& times) {
  // The factor makes the order count: ids and times swapped give another sum.
  return (ids.value() * kMultiplier) ^ times.value();
}

bool ReadSeenHeader(const unsigned char* bytes, SeenHeader& header,
                    std::uint64_t& damagedAt) {
  if (std::memcmp(bytes, kSeenMagic, sizeof kSeenMagic) != 0) {
    damagedAt = 0;
    return false;
  }
  header.count = GetLe64(bytes + kCountAt);
  // Checked before the count sizes anything: a reader's index has room for kSeenMaxBlocks only.
  if (header.count > kSeenMaxIds) {
    damagedAt = kCountAt;
    return false;
  }
  for (std::size_t i = kZerosAt; i < kHeaderChecksumAt; ++i) {
    if (bytes[i] != 0) {
      damagedAt = i;
      return false;
    }
  }
  // Clamped, so adding a 32-bit time to the epoch cannot overflow. The header checksum is only
  // read here, as comparing it takes the index too.
  header.epoch = SeenTime(static_cast<long long>(GetLe64(bytes + kEpochAt)));
  header.baseChecksum = GetLe64(bytes + kBaseChecksumAt);
  header.headerChecksum = GetLe64(bytes + kHeaderChecksumAt);
  return true;
}

std::uint64_t SeenHeaderChecksum(const unsigned char* header,
                                 const unsigned char* index,
                                 std::size_t indexLength) {
  SeenChecksum sum;
  sum.Add(header, kHeaderChecksumAt);
  sum.Add(index, indexLength);
  return sum.value();
}

void WriteSeenHeader(const SeenHeader& header,
                     unsigned char (&out)[kSeenHeaderSize]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, kSeenMagic, sizeof kSeenMagic);
  PutLe64(out + kCountAt, header.count);
  PutLe64(out + kEpochAt, static_cast<std::uint64_t>(header.epoch));
  PutLe64(out + kBaseChecksumAt, header.baseChecksum);
  PutLe64(out + kHeaderChecksumAt, header.headerChecksum);
}

std::size_t WriteSeenBatch(const SeenRecord* records, std::size_t count,
                           unsigned char* out) {
  std::memcpy(out, kSeenBatchMagic, sizeof kSeenBatchMagic);
  PutLe32(out + 4, static_cast<std::uint32_t>(count));
  unsigned char* at = out + kSeenBatchHeaderSize;
  for (std::size_t i = 0; i < count; ++i, at += kSeenRecordSize) {
    PutLe64(at, records[i].id);
    PutLe64(at + 8, static_cast<std::uint64_t>(records[i].time));
  }
  const std::size_t size = kSeenBatchHeaderSize + count * kSeenRecordSize;
  // Comes last, since it sums the magic, count and records already in `out`.
  PutLe64(out + 8, BatchChecksum(out, size));
  return size;
}

std::size_t SeenBatchSize(const unsigned char* bytes, std::size_t length) {
  if (length < kSeenBatchHeaderSize ||
      std::memcmp(bytes, kSeenBatchMagic, sizeof kSeenBatchMagic) != 0) {
    return 0;
  }
  const std::uint32_t count = GetLe32(bytes + 4);
  // Bounds the count before it is multiplied; the size is then held against `length` before the
  // checksum reads that far.
  if (count == 0 || count > kSeenBatchLimit) return 0;
  const std::size_t size = kSeenBatchHeaderSize + count * kSeenRecordSize;
  if (size > length || BatchChecksum(bytes, size) != GetLe64(bytes + 8)) {
    return 0;
  }
  return size;
}

bool SeenTornTail(const unsigned char* bytes, std::size_t length) {
  // Where the size was set and the bytes never came, the disk gives zeros.
  bool zeros = true;
  for (std::size_t i = 0; i < length && zeros; ++i) zeros = bytes[i] == 0;
  if (zeros) return true;
  // Fewer than 4 bytes may be left, so only those present are compared.
  const std::size_t magic = length < sizeof kSeenBatchMagic ? length : sizeof kSeenBatchMagic;
  if (std::memcmp(bytes, kSeenBatchMagic, magic) != 0) return false;
  if (length < 8) return true;  // cut within its count
  const std::uint32_t count = GetLe32(bytes + 4);
  // A count of 3 makes a batch of 16 + 48 = 64 bytes: with 64 or fewer left it counts as torn,
  // with 65 as damage.
  if (count == 0 || count > kSeenBatchLimit) return false;
  // Cut short, or whole in length and the last thing in the file: a commit
  // under way. A batch that fails with more after it was committed before.
  return kSeenBatchHeaderSize + count * kSeenRecordSize >= length;
}
