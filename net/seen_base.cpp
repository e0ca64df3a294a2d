#include "net/seen_base.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int ReadSeenBytes(int fd, void* out, std::size_t length, std::uint64_t at) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (length > 0) {
    const ssize_t got = pread(fd, bytes, length, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) return EBADMSG;  // cut while open
    bytes += got;
    length -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return 0;
}

int WriteSeenBytes(int fd, const void* data, std::size_t length,
                   std::uint64_t at) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t done = pwrite(fd, bytes, length, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno != 0 ? errno : EIO;
    if (done == 0) return EIO;  // no progress, and no error to say why
    bytes += done;
    length -= static_cast<std::size_t>(done);
    at += static_cast<std::uint64_t>(done);
  }
  return 0;
}

void SeenBase::Clear() {
  if (map_ != nullptr) munmap(map_, mapLength_);
  map_ = nullptr;
  ids_ = nullptr;
  fd_ = -1;
  header_ = SeenHeader{};
  blocks_ = 0;
  error_ = 0;
  damagedAt_ = 0;
}

std::uint64_t SeenBase::idsAt() const { return kSeenHeaderSize + blocks_ * 8; }

std::uint64_t SeenBase::timesAt() const { return idsAt() + header_.count * 8; }

std::size_t SeenBase::BlockIds(std::size_t k) const {
  const std::uint64_t left = header_.count - k * kSeenBlockIds;
  return left < kSeenBlockIds ? static_cast<std::size_t>(left) : kSeenBlockIds;
}

int SeenBase::Open(int fd, std::uint64_t size, std::uint64_t& damagedAt) {
  Clear();
  unsigned char header[kSeenHeaderSize];
  int error = ReadSeenBytes(fd, header, sizeof header, 0);
  if (error != 0) return error;
  if (!ReadSeenHeader(header, header_, damagedAt)) return EBADMSG;
  // A base is written whole before it takes the file's name: one cut
  // short is damage, not a commit under way.
  if (size < SeenBaseSize(header_.count)) {
    damagedAt = size;
    return EBADMSG;
  }
  blocks_ = (header_.count + kSeenBlockIds - 1) / kSeenBlockIds;
  // The index read a block's worth at a time.
  unsigned char index[kSeenBlockIds * 8];
  SeenChecksum sum;
  sum.Add(header, kSeenHeaderSize - 8);
  for (std::size_t done = 0; done < blocks_;) {
    const std::size_t n =
        blocks_ - done < kSeenBlockIds ? blocks_ - done : kSeenBlockIds;
    error = ReadSeenBytes(fd, index, n * 8, kSeenHeaderSize + done * 8);
    if (error != 0) return error;
    sum.Add(index, n * 8);
    for (std::size_t i = 0; i < n; ++i) index_[done + i] = GetLe64(index + i * 8);
    done += n;
  }
  if (sum.value() != header_.headerChecksum) {
    damagedAt = kSeenHeaderSize - 8;
    return EBADMSG;
  }
  // Blocks ascend, and no id is 0; whether each block starts where its
  // entry says is seen when it is read.
  for (std::size_t i = 0; i < blocks_; ++i) {
    if (index_[i] == 0 || (i > 0 && index_[i] <= index_[i - 1])) {
      damagedAt = kSeenHeaderSize + i * 8;
      return EBADMSG;
    }
  }
  fd_ = fd;
  return 0;
}

const unsigned char* SeenBase::Block(std::size_t k) const {
  if (map_ == nullptr && !Map()) return nullptr;
  const std::uint64_t at = idsAt() + k * kSeenBlockIds * 8;
  const unsigned char* const ids = ids_ + k * kSeenBlockIds * 8;
  const std::size_t n = BlockIds(k);
  // The block as the index says: it starts with the entry's id and ends
  // below the next block's. Within it a search only goes wrong, never out.
  if (GetLe64(ids) != index_[k]) {
    damagedAt_ = at;
    return nullptr;
  }
  const std::uint64_t last = GetLe64(ids + (n - 1) * 8);
  if (last < index_[k] || (k + 1 < blocks_ && last >= index_[k + 1])) {
    damagedAt_ = at + (n - 1) * 8;
    return nullptr;
  }
  return ids;
}

bool SeenBase::Map() const {
  // From the page the ids start in: a mapping starts at a page.
  const long page = sysconf(_SC_PAGESIZE);
  const std::uint64_t from = idsAt() / static_cast<std::uint64_t>(page) *
                             static_cast<std::uint64_t>(page);
  mapLength_ = static_cast<std::size_t>(idsAt() + header_.count * 8 - from);
  void* const map =
      mmap(nullptr, mapLength_, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(from));
  if (map == MAP_FAILED) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  map_ = map;
  ids_ = static_cast<const unsigned char*>(map) + (idsAt() - from);
  return true;
}

int SeenBase::Find(std::uint64_t id) const {
  if (blocks_ == 0 || id < index_[0]) return 0;
  // The last block whose first id is not above `id`.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(index_, index_ + blocks_, id) - index_) - 1;
  const unsigned char* const ids = Block(k);
  if (ids == nullptr) return -1;
  std::size_t from = 0, to = BlockIds(k);
  while (to - from > 1) {
    const std::size_t middle = from + (to - from) / 2;
    if (GetLe64(ids + middle * 8) <= id) {
      from = middle;
    } else {
      to = middle;
    }
  }
  return GetLe64(ids + from * 8) == id ? 1 : 0;
}
