#include "net/seen_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/temporary_file.h"
#include "wall/settings_table.h"

namespace {

// The bytes of a journal, or of a batch to append: one at a time.
unsigned char (&Scratch())[kSeenJournalLimit] {
  static unsigned char bytes[kSeenJournalLimit];
  return bytes;
}

}  // namespace

int SeenStore::Open(const char* folder, long long /*now*/) {
  Close();
  damagedAt_ = 0;
  struct stat file {};
  int error = OpenFile(folder, file);
  if (error == 0 && fd_ >= 0 && file.st_size > 0) {
    error = ReadFile(static_cast<std::uint64_t>(file.st_size));
  }
  if (error != 0) {
    const std::uint64_t at = damagedAt_;
    Close();
    damagedAt_ = at;
    return error;
  }
  open_ = true;
  return 0;
}

int SeenStore::OpenFile(const char* folder, struct stat& file) {
  char path[PATH_MAX];
  if (const int error = PathIn(folder, kSeenFileName, path)) return error;
  // A new file is the wall's owner's, as the log and the state are.
  char wall[PATH_MAX];
  if (PathIn(folder, kSettingsFileName, wall) == 0 && stat(wall, &like_) == 0) {
    // And of its mode: an import run by another user of the wall's group
    // writes it too.
    mode_ = like_.st_mode & 0666;
  } else {
    like_ = {};
    like_.st_uid = geteuid();
    like_.st_gid = getegid();
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  anew_ = true;

  // Written beside the file a link leads to, as the other state files are.
  char target[PATH_MAX];
  if (realpath(path, target) == nullptr) {
    if (errno != ENOENT) return LastError();
    std::memcpy(target, path, sizeof target);
  }
  folderFd_ = OpenFolderOf(target, name_);
  if (folderFd_ < 0) return LastError();
  if (fstatat(folderFd_, name_, &file, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : LastError();  // missing: an empty store
  }
  if (!S_ISREG(file.st_mode)) return kNotARegularFile;
  fd_ = openat(folderFd_, name_, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || fstat(fd_, &file) != 0) return LastError();
  if (!S_ISREG(file.st_mode)) return kNotARegularFile;  // another since the look
  mode_ = file.st_mode & 0666;
  // An empty file (as the lock of an import makes it) is a new store still.
  if (file.st_size > 0) like_ = file;
  return 0;
}

int SeenStore::ReadFile(std::uint64_t size) {
  unsigned char magic[sizeof kSeenMagic];
  const std::size_t head = size < sizeof magic ? static_cast<std::size_t>(size) : sizeof magic;
  if (const int error = ReadSeenBytes(fd_, magic, head, 0)) return error;
  if (head < sizeof magic) {
    // Too short for any store: cut where it ends, or no store at all.
    const bool cut = std::memcmp(magic, kSeenMagic, head) == 0 ||
                     std::memcmp(magic, kSeenOldMagic, head) == 0;
    damagedAt_ = cut ? size : 0;
    return kSeenDamaged;
  }
  if (std::memcmp(magic, kSeenOldMagic, head) == 0) return ReadOldStore(size);
  if (std::memcmp(magic, kSeenMagic, head) != 0) {
    damagedAt_ = 0;
    return kSeenDamaged;
  }
  if (size < kSeenHeaderSize) {
    damagedAt_ = size;
    return kSeenDamaged;
  }
  if (const int error = base_.Open(fd_, size, damagedAt_)) return error;
  return ReadJournal(size);
}

int SeenStore::ReadJournal(std::uint64_t size) {
  const std::uint64_t start = base_.end();
  // No commit appends past the bound: it compacts instead.
  if (size - start > kSeenJournalLimit) {
    damagedAt_ = start + kSeenJournalLimit;
    return kSeenDamaged;
  }
  const auto length = static_cast<std::size_t>(size - start);
  unsigned char* const journal = Scratch();
  if (const int error = ReadSeenBytes(fd_, journal, length, start)) return error;
  ids_.Reserve(length / kSeenRecordSize);
  const SeenJournal read = ReadSeenJournal(
      journal, length, start,
      [this](const SeenRecord& record) { ids_.Add(record.id, record.time); },
      validEnd_, damagedAt_);
  if (read == SeenJournal::kDamaged) return kSeenDamaged;
  fileSize_ = size;
  committed_ = ids_.size();
  anew_ = false;
  return 0;
}

int SeenStore::ReadOldStore(std::uint64_t size) {
  if (size > kSeenFileLimit) {
    damagedAt_ = kSeenFileLimit;
    return kSeenDamaged;
  }
  const std::uint64_t records = (size - sizeof kSeenOldMagic) / kSeenRecordSize;
  const std::uint64_t whole = sizeof kSeenOldMagic + records * kSeenRecordSize;
  // Its writer replaced it whole: a part record is damage.
  if (whole != size) {
    damagedAt_ = whole;
    return kSeenDamaged;
  }
  unsigned char* const journal = Scratch();
  ids_.Reserve(static_cast<std::size_t>(records));
  for (std::uint64_t at = sizeof kSeenOldMagic; at < size;) {
    const std::uint64_t left = size - at;
    const std::size_t n = left < kSeenJournalLimit ? static_cast<std::size_t>(left)
                                                   : kSeenJournalLimit;
    if (const int error = ReadSeenBytes(fd_, journal, n, at)) return error;
    for (std::size_t i = 0; i < n; i += kSeenRecordSize) {
      ids_.Add(GetLe64(journal + i),
               SeenTime(static_cast<long long>(GetLe64(journal + i + 8))));
    }
    at += n;
  }
  committed_ = ids_.size();
  old_ = true;
  return 0;
}

bool SeenStore::Contains(std::uint64_t id) const {
  if (ids_.Contains(id)) return true;
  if (id == 0) return false;
  if (id == lastAbsent_) return false;
  switch (base_.Find(id)) {
    case 1:
      return true;
    case 0:
      lastAbsent_ = id;
      return false;
    default:
      // Unknown: taken for seen, so nothing enters twice, and the commit
      // says why.
      if (base_.error() != 0) {
        if (readError_ == 0) readError_ = base_.error();
      } else if (!damaged_) {
        damaged_ = true;
        damagedAt_ = base_.damagedAt();
      }
      return true;
  }
}

int SeenStore::Add(std::uint64_t id, long long now) {
  if (id == 0 || Contains(id)) return 0;
  if (room() == 0) return ENOSPC;
  ids_.Add(id, SeenTime(now));
  return 0;
}

int SeenStore::Commit(long long now) {
  if (!open_) return EBADF;
  if (damaged_) return kSeenDamaged;
  if (readError_ != 0) return readError_;
  const std::size_t added = ids_.size() - committed_;
  // A store of the version before is written in this one's at once.
  if (added == 0 && !old_) return 0;
  const std::uint64_t batch = kSeenBatchHeaderSize + added * kSeenRecordSize;
  if (anew_ || validEnd_ - base_.end() + batch > kSeenJournalLimit) {
    return Compact(now);
  }
  return Append();
}

int SeenStore::Append() {
  unsigned char* const journal = Scratch();
  const std::size_t length =
      WriteSeenBatch(ids_.records() + committed_, ids_.size() - committed_, journal);
  // What a commit cut short left goes first, so the journal stays whole
  // batches and at most one torn one at its end.
  if (fileSize_ != validEnd_) {
    if (ftruncate(fd_, static_cast<off_t>(validEnd_)) != 0) return LastError();
    fileSize_ = validEnd_;
  }
  int error = WriteSeenBytes(fd_, journal, length, validEnd_);
  if (error != 0) {
    // A full disk: what did fit goes again, or is dropped as torn.
    if (ftruncate(fd_, static_cast<off_t>(validEnd_)) != 0) fileSize_ = validEnd_ + length;
    return error;
  }
  fileSize_ = validEnd_ + length;
  if (fsync(fd_) != 0) return LastError();
  validEnd_ = fileSize_;
  committed_ = ids_.size();
  return 0;
}

int SeenStore::Compact(long long now) {
  ClearDeadTemporaryFiles(folderFd_, name_);
  char temporary[NAME_MAX + 1];
  const int out = CreateTemporaryFile(folderFd_, name_, mode_ & 0600, temporary);
  if (out < 0) return LastError();
  // From here the ids are in id order; until a compaction succeeds, every
  // commit compacts.
  anew_ = true;
  ids_.SortById();
  KeepOwner(out, like_);
  int error = fchmod(out, mode_) == 0 ? 0 : LastError();
  std::uint64_t count = 0;
  std::uint64_t damagedAt = 0;
  if (error == 0) {
    error = WriteSeenCompaction(base_, fd_, ids_.records(), ids_.size(), now,
                                out, count, damagedAt);
  }
  if (error == 0 && fsync(out) != 0) error = LastError();
  if (error == 0 && renameat(folderFd_, temporary, folderFd_, name_) != 0) {
    error = LastError();
  }
  if (error != 0) {
    unlinkat(folderFd_, temporary, 0);
    close(out);
    if (error == kSeenDamaged) {
      damaged_ = true;
      damagedAt_ = damagedAt;
    }
    return error;
  }
  close(out);
  // The new name on the disk; the old file's ids are all in the new one.
  const int synced = fsync(folderFd_) == 0 ? 0 : LastError();
  error = Reopen();
  return error != 0 ? error : synced;
}

int SeenStore::Reopen() {
  if (fd_ >= 0) close(fd_);
  base_.Clear();
  ids_.Clear();
  committed_ = 0;
  lastAbsent_ = 0;
  old_ = false;
  fd_ = openat(folderFd_, name_, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat file {};
  if (fd_ < 0 || fstat(fd_, &file) != 0) return LastError();
  const auto size = static_cast<std::uint64_t>(file.st_size);
  int error = base_.Open(fd_, size, damagedAt_);
  if (error == 0) error = ReadJournal(size);
  if (error == kSeenDamaged) damaged_ = true;
  return error;
}

void SeenStore::Close() {
  if (fd_ >= 0) close(fd_);
  if (folderFd_ >= 0) close(folderFd_);
  fd_ = folderFd_ = -1;
  open_ = anew_ = old_ = false;
  fileSize_ = validEnd_ = 0;
  base_.Clear();
  ids_.Clear();
  committed_ = 0;
  lastAbsent_ = 0;
  readError_ = 0;
  damaged_ = false;
}
