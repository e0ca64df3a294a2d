#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// QUIPWALL.SEEN's layout, every number little-endian. A base, written
/// whole by a compaction and never changed after:
///
///     header   64 bytes: magic, count N, epoch, base checksum, zeros,
///              header checksum (over the header before it and the index)
///     index    one id for each block of kSeenBlockIds: the block's first
///     ids      N ids, ascending, none 0
///     times    N times, each seconds after the epoch (32 bits)
///
/// and after it a journal of batches appended by the commits between two
/// compactions: each a batch header (magic, count, checksum over the
/// magic, the count and the records) and its records, an id and a time of
/// 64 bits each. A store of the version before is kSeenOldMagic and
/// records of an id and a time, newest first, read once as a journal.

/// The file's size bound.
inline constexpr std::size_t kSeenFileLimit = 8u * 1024 * 1024;

inline constexpr std::size_t kSeenHeaderSize = 64;
inline constexpr std::size_t kSeenBlockIds = 512;
inline constexpr std::size_t kSeenBatchHeaderSize = 16;
inline constexpr std::size_t kSeenRecordSize = 16;

/// The journal's bound: a commit that would pass it compacts instead.
inline constexpr std::size_t kSeenJournalLimit = 256u * 1024;
inline constexpr std::size_t kSeenBatchLimit =
    (kSeenJournalLimit - kSeenBatchHeaderSize) / kSeenRecordSize;

/// The most ids a base holds: the newest when more must be kept.
inline constexpr std::size_t kSeenMaxIds = 640u * 1024;
inline constexpr std::size_t kSeenMaxBlocks =
    (kSeenMaxIds + kSeenBlockIds - 1) / kSeenBlockIds;

/// The byte size of a base of `count` ids, header and index included.
constexpr std::uint64_t SeenBaseSize(std::uint64_t count) {
  return kSeenHeaderSize + (count + kSeenBlockIds - 1) / kSeenBlockIds * 8 +
         count * 12;
}
static_assert(SeenBaseSize(kSeenMaxIds) + kSeenJournalLimit <= kSeenFileLimit);

/// The magics: this version's base, its journal batches, the old store.
inline constexpr char kSeenMagic[8] = {'Q', 'W', 'S', 'E', 'E', 'N', '2', '\n'};
inline constexpr char kSeenOldMagic[8] = {'Q', 'W', 'S', 'E', 'E', 'N', '1', '\n'};
inline constexpr char kSeenBatchMagic[4] = {'Q', 'W', 'S', 'J'};

// Inline: a look-up reads a block of ids through them.
inline std::uint64_t GetLe64(const unsigned char* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline std::uint32_t GetLe32(const unsigned char* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

inline void PutLe64(unsigned char* at, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(at, &value, sizeof value);
}

inline void PutLe32(unsigned char* at, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  std::memcpy(at, &value, sizeof value);
}

/// A time as a store keeps it: any the file gives within a range far past
/// every clock's, so that no sum or difference of two overflows.
inline long long SeenTime(long long time) {
  constexpr long long kLimit = 1LL << 61;
  return time < -kLimit ? -kLimit : time > kLimit ? kLimit : time;
}

/// A checksum of bytes fed in pieces of any length, for telling damage.
class SeenChecksum {
 public:
  void Add(const unsigned char* bytes, std::size_t length);
  std::uint64_t value() const;

 private:
  void Mix(std::uint64_t word);
  std::uint64_t state_ = 0x6a09e667f3bcc908ULL;
  std::uint64_t length_ = 0;
  std::uint64_t partial_ = 0;  // the bytes of a word not yet mixed
};

/// The base checksum of a base whose ids and times sections sum to these.
std::uint64_t SeenBaseChecksum(const SeenChecksum& ids,
                               const SeenChecksum& times);

/// A base's header as read.
struct SeenHeader {
  std::uint64_t count = 0;  ///< ids in the base
  long long epoch = 0;      ///< what its times count from
  std::uint64_t baseChecksum = 0;
  std::uint64_t headerChecksum = 0;
};

/// Reads the header of this version from its kSeenHeaderSize bytes: true,
/// or false with `damagedAt` the offset of the field that cannot be.
bool ReadSeenHeader(const unsigned char* bytes, SeenHeader& header,
                    std::uint64_t& damagedAt);

/// The header's checksum over its bytes before the checksum and the index.
std::uint64_t SeenHeaderChecksum(const unsigned char* header,
                                 const unsigned char* index,
                                 std::size_t indexLength);

/// Writes `header` (its header checksum as given) into `out`.
void WriteSeenHeader(const SeenHeader& header,
                     unsigned char (&out)[kSeenHeaderSize]);

/// One id with the time it was first seen.
struct SeenRecord {
  std::uint64_t id;
  long long time;
};

/// Writes a batch of `records` into `out` (room for kSeenBatchHeaderSize and
/// the records); returns its length.
std::size_t WriteSeenBatch(const SeenRecord* records, std::size_t count,
                           unsigned char* out);

/// What a journal's bytes held.
enum class SeenJournal : unsigned char {
  kWhole,    ///< every byte in whole batches
  kTorn,     ///< whole batches, then what a commit cut short left
  kDamaged,  ///< a batch that no commit wrote, with whole ones after it
};

/// Reads the journal `bytes` (from `start` in the file) batch by batch,
/// handing each record to `take(record)`; `end` is where the whole batches
/// end in the file, `damagedAt` where the damage is when kDamaged.
template <typename Take>
SeenJournal ReadSeenJournal(const unsigned char* bytes, std::size_t length,
                            std::uint64_t start, Take take,
                            std::uint64_t& end, std::uint64_t& damagedAt);

/// The batch at `bytes`, `length` bytes before the end: its size when it
/// is whole and sound, 0 when it is not.
std::size_t SeenBatchSize(const unsigned char* bytes, std::size_t length);

/// True when the `length` bytes to the end, where a sound batch should be,
/// can be what a commit cut short left: the start of a batch, or a whole
/// batch's length ending the file, or zeros; no damage, only a tail.
bool SeenTornTail(const unsigned char* bytes, std::size_t length);

template <typename Take>
SeenJournal ReadSeenJournal(const unsigned char* bytes, std::size_t length,
                            std::uint64_t start, Take take,
                            std::uint64_t& end, std::uint64_t& damagedAt) {
  std::size_t at = 0;
  while (at < length) {
    const std::size_t size = SeenBatchSize(bytes + at, length - at);
    if (size == 0) {
      end = start + at;
      if (SeenTornTail(bytes + at, length - at)) return SeenJournal::kTorn;
      damagedAt = start + at;
      return SeenJournal::kDamaged;
    }
    for (std::size_t r = at + kSeenBatchHeaderSize; r < at + size;
         r += kSeenRecordSize) {
      take(SeenRecord{GetLe64(bytes + r),
                      SeenTime(static_cast<long long>(GetLe64(bytes + r + 8)))});
    }
    at += size;
  }
  end = start + at;
  return SeenJournal::kWhole;
}
