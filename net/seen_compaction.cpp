#include "net/seen_compaction.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "files/file_io.h"
#include "net/seen_ids.h"

namespace {

// Ids read or written a chunk at a time.
constexpr std::size_t kChunk = 4096;
constexpr long long kTimeSpan = 0xFFFFFFFFLL;

// The base's records in id order, its times alone when `withIds` is false,
// checked on the way when they are read with the ids.
class BaseReader {
 public:
  BaseReader(const SeenBase& base, int fd, bool withIds)
      : base_(base), fd_(fd), withIds_(withIds) {}

  // The next record: false at the end or at a fault (error()).
  bool Next(SeenRecord& record) {
    if (at_ == base_.count()) return false;
    if (at_ == chunkEnd_ && !Fill()) return false;
    const std::size_t i = static_cast<std::size_t>(at_ - chunkStart_);
    record.time = base_.header().epoch + GetLe32(times_ + i * 4);
    if (withIds_) {
      record.id = GetLe64(ids_ + i * 8);
      const bool starts = at_ % kSeenBlockIds == 0;
      if (record.id == 0 || (at_ > 0 && record.id <= last_) ||
          (starts && record.id != base_.index()[at_ / kSeenBlockIds])) {
        damagedAt_ = base_.idsAt() + at_ * 8;
        error_ = EBADMSG;
        return false;
      }
      last_ = record.id;
    }
    ++at_;
    return true;
  }

  // After the last record: 0, or the fault that stopped the reading.
  int Finish(std::uint64_t& damagedAt) {
    if (error_ == 0 && withIds_ && base_.count() > 0 &&
        SeenBaseChecksum(idSum_, timeSum_) != base_.header().baseChecksum) {
      damagedAt_ = base_.idsAt();
      error_ = EBADMSG;
    }
    if (error_ == EBADMSG) damagedAt = damagedAt_;
    return error_;
  }

 private:
  bool Fill() {
    const std::uint64_t left = base_.count() - at_;
    const std::size_t n = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    error_ = ReadSeenBytes(fd_, times_, n * 4, base_.timesAt() + at_ * 4);
    if (error_ == 0 && withIds_) {
      error_ = ReadSeenBytes(fd_, ids_, n * 8, base_.idsAt() + at_ * 8);
    }
    if (error_ == EBADMSG) damagedAt_ = base_.timesAt();
    if (error_ != 0) return false;
    if (withIds_) {
      timeSum_.Add(times_, n * 4);
      idSum_.Add(ids_, n * 8);
    }
    chunkStart_ = at_;
    chunkEnd_ = at_ + n;
    return true;
  }

  const SeenBase& base_;
  const int fd_;
  const bool withIds_;
  std::uint64_t at_ = 0, chunkStart_ = 0, chunkEnd_ = 0;
  std::uint64_t last_ = 0;
  SeenChecksum idSum_, timeSum_;
  int error_ = 0;
  std::uint64_t damagedAt_ = 0;
  // One reader at a time: the chunks in static storage.
  static unsigned char ids_[kChunk * 8];
  static unsigned char times_[kChunk * 4];
};

unsigned char BaseReader::ids_[kChunk * 8];
unsigned char BaseReader::times_[kChunk * 4];

// Which records stay: all, or those seen after `time` and the first
// `ties` (by id) of those seen at it.
struct Cut {
  bool all = true;
  long long time = 0;
  std::uint64_t ties = 0;
};

// A new base of `count` ids written into `out` as its records come, by id.
class BaseWriter {
 public:
  BaseWriter(int out, std::uint64_t count, long long epoch)
      : out_(out), count_(count), epoch_(epoch) {
    blocks_ = (count + kSeenBlockIds - 1) / kSeenBlockIds;
    idsAt_ = kSeenHeaderSize + blocks_ * 8;
    timesAt_ = idsAt_ + count * 8;
  }

  // False, the record left out, once the base has its count, or at a
  // failed write (error()).
  bool Put(const SeenRecord& record) {
    if (error_ != 0 || written_ == count_) return false;
    if (written_ % kSeenBlockIds == 0) index_[written_ / kSeenBlockIds] = record.id;
    const long long after = record.time - epoch_;
    const std::size_t i = static_cast<std::size_t>(written_ - flushed_);
    PutLe64(ids_ + i * 8, record.id);
    PutLe32(times_ + i * 4,
            static_cast<std::uint32_t>(after < 0 ? 0 : after > kTimeSpan ? kTimeSpan : after));
    if (++written_ - flushed_ == kChunk) Flush();
    return error_ == 0;
  }

  std::uint64_t written() const { return written_; }
  int error() const { return error_; }

  // The index and header after the last record: 0 or the errno.
  int Finish() {
    Flush();
    if (error_ != 0) return error_;
    static unsigned char index[kSeenMaxBlocks * 8];
    for (std::size_t i = 0; i < blocks_; ++i) PutLe64(index + i * 8, index_[i]);
    SeenHeader header;
    header.count = count_;
    header.epoch = epoch_;
    header.baseChecksum = SeenBaseChecksum(idSum_, timeSum_);
    unsigned char bytes[kSeenHeaderSize];
    WriteSeenHeader(header, bytes);
    header.headerChecksum = SeenHeaderChecksum(bytes, index, blocks_ * 8);
    WriteSeenHeader(header, bytes);
    error_ = WriteSeenBytes(out_, index, blocks_ * 8, kSeenHeaderSize);
    if (error_ == 0) error_ = WriteSeenBytes(out_, bytes, sizeof bytes, 0);
    return error_;
  }

 private:
  void Flush() {
    const std::size_t n = static_cast<std::size_t>(written_ - flushed_);
    if (error_ != 0 || n == 0) return;
    idSum_.Add(ids_, n * 8);
    timeSum_.Add(times_, n * 4);
    error_ = WriteSeenBytes(out_, ids_, n * 8, idsAt_ + flushed_ * 8);
    if (error_ == 0) error_ = WriteSeenBytes(out_, times_, n * 4, timesAt_ + flushed_ * 4);
    flushed_ = written_;
  }

  const int out_;
  const std::uint64_t count_;
  const long long epoch_;
  std::size_t blocks_ = 0;
  std::uint64_t idsAt_ = 0, timesAt_ = 0;
  std::uint64_t written_ = 0, flushed_ = 0;
  SeenChecksum idSum_, timeSum_;
  int error_ = 0;
  static std::uint64_t index_[kSeenMaxBlocks];
  static unsigned char ids_[kChunk * 8];
  static unsigned char times_[kChunk * 4];
};

std::uint64_t BaseWriter::index_[kSeenMaxBlocks];
unsigned char BaseWriter::ids_[kChunk * 8];
unsigned char BaseWriter::times_[kChunk * 4];

// The base's and the tail's records merged by id, an id in both once.
class Merged {
 public:
  Merged(BaseReader& base, const SeenRecord* tail, std::size_t count)
      : base_(base), tail_(tail), end_(tail + count) {
    more_ = base_.Next(next_);
  }

  bool Next(SeenRecord& record) {
    const bool fromTail = tail_ != end_ && (!more_ || tail_->id <= next_.id);
    if (!fromTail && !more_) return false;
    if (!fromTail) {
      record = next_;
      more_ = base_.Next(next_);
      return true;
    }
    record = *tail_++;
    if (more_ && next_.id == record.id) {
      record.time = std::max(record.time, next_.time);
      more_ = base_.Next(next_);
    }
    return true;
  }

 private:
  BaseReader& base_;
  const SeenRecord* tail_;
  const SeenRecord* end_;
  SeenRecord next_{};
  bool more_ = false;
};

// Which records stay, found from every time in the base and the tail:
// `keep` of them, `epoch` the earliest time that stays.
int FindCut(const SeenBase& base, int fd, const SeenRecord* tail,
            std::size_t tailCount, long long now, Cut& cut, std::uint64_t& keep,
            long long& epoch, std::uint64_t& damagedAt) {
  const std::uint64_t total = base.count() + tailCount;
  std::uint64_t recent = 0;
  long long earliest = 0;
  const auto look = [&](long long time, bool first) {
    if (time >= now - kSeenKeepSeconds) ++recent;
    if (first || time < earliest) earliest = time;
  };
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < tailCount; ++i) look(tail[i].time, n++ == 0);
  SeenRecord record{};
  if (base.count() > 0 && base.header().epoch >= now - kSeenKeepSeconds) {
    // Every time counts from the epoch: the whole base is recent, and
    // the epoch its earliest time.
    recent += base.count();
    if (n++ == 0 || base.header().epoch < earliest) earliest = base.header().epoch;
  } else {
    BaseReader times(base, fd, false);
    while (times.Next(record)) look(record.time, n++ == 0);
    if (const int error = times.Finish(damagedAt)) return error;
  }
  epoch = earliest;
  const std::uint64_t floor = std::min<std::uint64_t>(total, kSeenKeepCount);
  keep = std::min<std::uint64_t>(kSeenMaxIds, std::max(floor, recent));
  if (keep == total) return 0;

  // The keep-th newest time, out of all of them.
  static long long all[kSeenMaxIds + SeenIds::kCapacity];
  BaseReader again(base, fd, false);
  n = 0;
  while (again.Next(record)) all[n++] = record.time;
  if (const int error = again.Finish(damagedAt)) return error;
  for (std::size_t i = 0; i < tailCount; ++i) all[n++] = tail[i].time;
  long long* const end = all + n;
  std::nth_element(all, all + (keep - 1), end, std::greater<long long>());
  cut.all = false;
  cut.time = all[keep - 1];
  const auto newer = std::count_if(all, end, [&](long long t) { return t > cut.time; });
  cut.ties = keep - static_cast<std::uint64_t>(newer);
  epoch = cut.time;
  return 0;
}

// Writes the records that stay, `count` of them at most: the count
// written goes to `written`.
int WriteKept(const SeenBase& base, int fd, const SeenRecord* tail,
              std::size_t tailCount, const Cut& cut, long long epoch, int out,
              std::uint64_t count, std::uint64_t& written,
              std::uint64_t& damagedAt) {
  BaseReader reader(base, fd, true);
  Merged merged(reader, tail, tailCount);
  BaseWriter writer(out, count, epoch);
  std::uint64_t ties = cut.ties;
  SeenRecord record{};
  while (merged.Next(record)) {
    bool stays = cut.all || record.time > cut.time;
    if (!stays && record.time == cut.time && ties > 0) {
      stays = true;
      --ties;
    }
    if (stays && !writer.Put(record) && writer.error() != 0) break;
  }
  // Its own fault first: a reading stopped short fails its checksum.
  if (const int error = writer.Finish()) return error;
  if (const int error = reader.Finish(damagedAt)) return error;
  written = writer.written();
  return 0;
}

}  // namespace

int WriteSeenCompaction(const SeenBase& base, int baseFd,
                        const SeenRecord* tail, std::size_t tailCount,
                        long long now, int out, std::uint64_t& count,
                        std::uint64_t& damagedAt) {
  Cut cut;
  std::uint64_t keep = base.count() + tailCount;
  long long epoch = 0;
  int error =
      FindCut(base, baseFd, tail, tailCount, now, cut, keep, epoch, damagedAt);
  if (error != 0) return error;
  // An id in the base and the tail both is one record fewer than counted:
  // the base is then written again at the size it comes to.
  std::uint64_t written = 0;
  error = WriteKept(base, baseFd, tail, tailCount, cut, epoch, out, keep, written,
                    damagedAt);
  if (error == 0 && written != keep) {
    keep = written;
    if (ftruncate(out, 0) != 0) return LastError();
    error = WriteKept(base, baseFd, tail, tailCount, cut, epoch, out, keep, written,
                      damagedAt);
  }
  count = keep;
  return error;
}
