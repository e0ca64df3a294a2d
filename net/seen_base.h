#pragma once

#include <cstddef>
#include <cstdint>

#include "net/seen_format.h"

/// Reads `length` bytes at `at` of the file open on `fd` into `out`: 0,
/// the errno of a failed read, or EBADMSG when the file ends before them.
int ReadSeenBytes(int fd, void* out, std::size_t length, std::uint64_t at);

/// Writes the `length` bytes of `bytes` at `at` of the file open on `fd`:
/// 0, or the errno of the fault.
int WriteSeenBytes(int fd, const void* bytes, std::size_t length,
                   std::uint64_t at);

/// A store's base on the disk, looked up a block at a time: only its
/// header and index are read at the start, and its ids are mapped, so an
/// import reads of them the pages its own messages lead to, however many
/// ids it holds. The mapping covers only the ids the header and the file's
/// size vouch for, and the store never cuts its file below them; a file cut
/// from outside while an import runs ends it as a kill would.
class SeenBase {
 public:
  /// Reads the base of the file open on `fd`, `size` bytes long, from its
  /// header (kSeenMagic): 0, the errno of a failed read, or EBADMSG with
  /// `damagedAt` where its header or index is no base's.
  int Open(int fd, std::uint64_t size, std::uint64_t& damagedAt);

  /// An empty base, as of a store with none yet.
  void Clear();

  /// 1 when `id` is in the base, 0 when it is not, -1 when its block cannot
  /// be read (error() says why) or is no block of this base (damagedAt()).
  int Find(std::uint64_t id) const;

  const SeenHeader& header() const { return header_; }
  std::uint64_t count() const { return header_.count; }
  /// Where the base ends in the file and its journal starts.
  std::uint64_t end() const { return SeenBaseSize(header_.count); }
  /// The first id of each block, as the index says.
  const std::uint64_t* index() const { return index_; }
  std::size_t blocks() const { return blocks_; }
  /// Where in the file the ids start, and the times.
  std::uint64_t idsAt() const;
  std::uint64_t timesAt() const;

  int error() const { return error_; }
  std::uint64_t damagedAt() const { return damagedAt_; }

 private:
  // Block `k`'s ids, checked against the index; null when they cannot be
  // mapped or are no block of this base.
  const unsigned char* Block(std::size_t k) const;
  bool Map() const;
  std::size_t BlockIds(std::size_t k) const;

  int fd_ = -1;
  SeenHeader header_;
  std::size_t blocks_ = 0;
  std::uint64_t index_[kSeenMaxBlocks];
  mutable void* map_ = nullptr;
  mutable std::size_t mapLength_ = 0;
  mutable const unsigned char* ids_ = nullptr;  // in the mapping
  mutable int error_ = 0;
  mutable std::uint64_t damagedAt_ = 0;
};
