#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "net/seen_base.h"
#include "net/seen_compaction.h"
#include "net/seen_format.h"
#include "net/seen_id.h"
#include "net/seen_ids.h"

/// What the network has seen, beside the wall: one id for each message
/// taken in, read and written only by the import, so that a message that
/// comes again (a packet tossed twice, the same message through two links,
/// a line a sysop removed) never enters twice. Kept at least
/// kSeenKeepSeconds and kSeenKeepCount ids, at most kSeenFileLimit bytes.
inline constexpr const char* kSeenFileName = "QUIPWALL.SEEN";

/// The most ids one import adds before its commit: room() after Open.
inline constexpr std::size_t kSeenHeldIds = std::size_t{1} << 20;
static_assert(SeenIds::kCapacity >=
              (kSeenFileLimit - sizeof kSeenOldMagic) / kSeenRecordSize + kSeenHeldIds);
static_assert(SeenIds::kCapacity >= kSeenBatchLimit + kSeenHeldIds);

/// Open's and Commit's answer for a file that is no such store.
inline constexpr int kSeenDamaged = EBADMSG;

/// QUIPWALL.SEEN beside the wall, for one import; the caller holds the
/// network's lock, so the store takes no lock of its own. A commit appends
/// its ids to the file's journal, synced; one that would pass the
/// journal's bound writes the file anew (the ids still to keep, sorted),
/// beside it, and renames it over it. Fixed tables of some 60 MB, of which
/// only what the ids fill is ever touched: an object lives in static
/// storage, never on the stack.
class SeenStore {
 public:
  SeenStore() = default;
  SeenStore(const SeenStore&) = delete;
  SeenStore& operator=(const SeenStore&) = delete;
  ~SeenStore() { Close(); }

  /// Opens the store in `folder` (a missing file is an empty store).
  /// Returns 0, the errno of the fault, or kSeenDamaged when the file is
  /// no such store (damagedAt() then says where).
  int Open(const char* folder, long long now);

  /// Seen before, or added since Open. An id whose part of the file turns
  /// out damaged or unreadable counts as seen, and Commit then fails.
  bool Contains(std::uint64_t id) const;

  /// Remembers `id`, seen at `now`, until Commit. 0, or ENOSPC once room()
  /// is 0.
  int Add(std::uint64_t id, long long now);

  /// How many more ids Add takes.
  std::size_t room() const { return kSeenHeldIds - (ids_.size() - committed_); }

  /// How many ids are known: the file's and those added.
  std::size_t size() const {
    return static_cast<std::size_t>(base_.count()) + ids_.size();
  }

  /// Puts the ids added since Open on the disk (synced) before it returns.
  /// 0 or the errno of the fault (the file then holds what it held, or that
  /// and some of the new ids); kSeenDamaged when a part of the file read
  /// since Open was damaged.
  int Commit(long long now);

  /// Closes the file; harmless when none is open.
  void Close();

  /// The byte offset of the damage.
  std::uint64_t damagedAt() const { return damagedAt_; }

 private:
  int OpenFile(const char* folder, struct stat& file);
  int ReadFile(std::uint64_t size);
  int ReadJournal(std::uint64_t size);
  int ReadOldStore(std::uint64_t size);
  int Append();
  int Compact(long long now);
  int Reopen();

  int fd_ = -1;        // the file; -1 while there is none
  int folderFd_ = -1;  // the folder it is in
  char name_[NAME_MAX + 1] = {};
  struct stat like_ {};  // whose file a new one is, and its mode
  mode_t mode_ = 0;
  bool open_ = false;
  bool anew_ = false;  // no base to append to: missing, empty or old
  bool old_ = false;   // the version before's, read whole
  std::uint64_t fileSize_ = 0;
  std::uint64_t validEnd_ = 0;  // where the whole batches end
  SeenBase base_;
  SeenIds ids_;           // the journal's, or the old store's, then those added
  std::size_t committed_ = 0;  // of ids_, those on the disk
  mutable std::uint64_t lastAbsent_ = 0;  // the base's answer for Add after Contains
  mutable int readError_ = 0;
  mutable bool damaged_ = false;
  mutable std::uint64_t damagedAt_ = 0;
};
