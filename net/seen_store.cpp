#include "net/seen_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/temporary_file.h"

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
    if (id != 0 && !Contains(id)) {
      Put(id, static_cast<long long>(Get64(bytes + at + 8)));
    }
  }
  return true;
}

bool SeenStore::Contains(std::uint64_t id) const {
  if (size_ == 0) return false;
  for (std::size_t i = Index(id, size_);; i = (i + 1) & (size_ - 1)) {
    if (slots_[i].id == id) return true;
    if (slots_[i].id == 0) return false;
  }
}

int SeenStore::Add(std::uint64_t id, long long now) {
  if (id == 0 || Contains(id)) return 0;
  if (count_ == kSeenHeldIds) return ENOSPC;
  Put(id, now);
  ++added_;
  return 0;
}

int SeenStore::Open(const char* folder, long long now) {
  (void)now;
  Load(nullptr, 0);
  added_ = 0;
  damagedAt_ = 0;
  folder_[0] = '\0';
  char path[PATH_MAX];
  if (const int error = PathIn(folder, kSeenFileName, path)) return error;
  const int fd = OpenRegularFile(path, O_RDONLY);
  std::size_t length = 0;
  int error = 0;
  if (fd < 0) {
    if (errno != ENOENT) return LastError();
  } else {
    char chunk[65536];
    error = ReadChunks(
        fd, chunk,
        [&](const char* piece, std::size_t n) {
          if (n > sizeof bytes_ - length) n = sizeof bytes_ - length;
          std::memcpy(bytes_ + length, piece, n);
          length += n;
          return length < sizeof bytes_;
        },
        [] {});
    close(fd);
  }
  if (error != 0) return error;
  if (!Load(bytes_, length)) return kSeenDamaged;
  std::snprintf(folder_, sizeof folder_, "%s", folder);
  return 0;
}

int SeenStore::Commit(long long now) {
  if (added_ == 0) return 0;
  if (folder_[0] == '\0') return EBADF;
  const std::size_t length = Bytes(now, bytes_);
  char path[PATH_MAX];
  char name[NAME_MAX + 1];
  if (const int error = PathIn(folder_, kSeenFileName, path)) return error;
  const int dir = OpenFolderOf(path, name);
  if (dir < 0) return LastError();
  struct stat old {};
  const bool replacing = fstatat(dir, name, &old, 0) == 0;
  char temporary[NAME_MAX + 1];
  ClearDeadTemporaryFiles(dir, name);
  const int fd = CreateTemporaryFile(dir, name, 0600, temporary);
  int error = fd < 0 ? LastError() : 0;
  if (error == 0) {
    error = WriteAll(fd, reinterpret_cast<const char*>(bytes_), length);
  }
  if (error == 0 && replacing) KeepOwner(fd, old);
  if (error == 0 &&
      fchmod(fd, replacing ? (old.st_mode & 0666) : 0644) != 0) {
    error = LastError();
  }
  if (error == 0 && fsync(fd) != 0) error = LastError();
  if (error == 0 && renameat(dir, temporary, dir, name) != 0) {
    error = LastError();
  }
  if (error != 0 && fd >= 0) unlinkat(dir, temporary, 0);
  if (fd >= 0) close(fd);
  if (error == 0 && fsync(dir) != 0) error = LastError();
  close(dir);
  if (error == 0) added_ = 0;
  return error;
}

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
