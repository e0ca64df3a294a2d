// A store of what was seen of any bytes, as a disk might give it back: it
// opens, or is damaged at an offset within the file, never anything else;
// a look-up of any id answers; and a commit onto a store that opened keeps
// every id it held (fewer than the count, none old enough to go) with
// those added, and leaves a store that opens again.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/seen_store.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr long long kNow = 1798085106;

// A folder of the target's own, on a memory file system where there is
// one: every commit syncs.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    const char* tmp = shm != nullptr ? shm : getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/seen-fuzz.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return folder;
}

void WriteStore(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/" + kSeenFileName;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0);
  Require(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

SeenStore store;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  WriteStore(data, size);
  const int opened = store.Open(Folder().c_str(), kNow);
  if (opened == kSeenDamaged) {
    Require(store.damagedAt() <= size);
    store.Close();
    return 0;
  }
  Require(opened == 0);
  // Ids to ask for: every aligned 8 bytes of the input (the ids it holds
  // among them), and some it cannot.
  std::vector<std::uint64_t> asked;
  for (std::size_t at = 0; at + 8 <= size && asked.size() < 4096; at += 8) {
    asked.push_back(GetLe64(data + at));
  }
  for (std::uint64_t id = 1; id <= 8; ++id) asked.push_back(id * 0x9E3779B97F4A7C15ULL);
  std::vector<std::uint64_t> held;
  for (std::uint64_t id : asked) {
    if (store.Contains(id)) held.push_back(id);
  }
  const std::size_t known = store.size();
  const std::uint64_t added = SeenIdOfMsgId("fuzz");
  Require(store.Add(added, kNow) == 0);
  Require(store.Contains(added));
  const int committed = store.Commit(kNow);
  store.Close();
  // A part found damaged by a look-up fails the commit, and nothing is
  // written; a commit may also find it when it reads the base whole.
  if (committed == kSeenDamaged) {
    Require(store.damagedAt() <= size);
    return 0;
  }
  Require(committed == 0);
  Require(store.Open(Folder().c_str(), kNow) == 0);
  Require(store.Contains(added));
  if (known < kSeenKeepCount) {
    for (std::uint64_t id : held) Require(store.Contains(id) || id == 0);
  }
  store.Close();
  return 0;
}
