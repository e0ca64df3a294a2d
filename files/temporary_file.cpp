#include "files/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"

namespace {

// A few clashes in a row mean something else is wrong.
constexpr int kCreateTries = 8;

// What every temporary file for `name` starts with; also the whole name an
// older door gave its one temporary file.
int Prefix(const char* name, char (&out)[NAME_MAX + 1]) {
  return std::snprintf(out, sizeof out, ".%s.tmp", name);
}

// A tag no other save is likely to have, on this machine or another that
// shares the folder; the exclusive create settles the unlikely rest.
unsigned long long Tag() {
  unsigned long long tag = 0;
  if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) == sizeof tag) return tag;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000000007ULL ^
         static_cast<unsigned long long>(now.tv_nsec);
}

// True when `fd` is locked here and is still the file `name` in `folder`
// names: no sweep can take it for a dead save's from then on.
bool LockedWhileNamed(int folder, const char* name, int fd) {
  struct stat opened {};
  struct stat named {};
  return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
         fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(opened, named);
}

// Removes `entry` from `folder` when no live save holds it.
void ClearIfDead(int folder, const char* entry) {
  struct stat named {};
  if (fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode)) {
    unlinkat(folder, entry, 0);  // a link, a FIFO: never a save's own
    return;
  }
  // For writing, as a lock over NFS needs. A file this door may not open is
  // not its to judge.
  const int fd = openat(folder, entry,
                        O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (LockedWhileNamed(folder, entry, fd)) unlinkat(folder, entry, 0);
  close(fd);
}

}  // namespace

int CreateTemporaryFile(int folder, const char* name, mode_t mode,
                        char (&out)[NAME_MAX + 1]) {
  char prefix[NAME_MAX + 1];
  const int length = Prefix(name, prefix);
  for (int tries = 0; tries < kCreateTries; ++tries) {
    const int n = std::snprintf(out, sizeof out, "%s.%d.%llx", prefix,
                                static_cast<int>(getpid()), Tag());
    if (length < 0 || n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = openat(folder, out,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // A sweep may have found it in the moment before the lock and removed
    // it: then it is no longer named, and another name is tried.
    if (LockedWhileNamed(folder, out, fd)) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

void ClearDeadTemporaryFiles(int folder, const char* name) {
  char prefix[NAME_MAX + 1];
  const int length = Prefix(name, prefix);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof prefix) return;
  ClearDeadFiles(
      folder,
      [](const char* entry, const void* p) {
        const char* start = static_cast<const char*>(p);
        return std::strncmp(entry, start, std::strlen(start)) == 0;
      },
      prefix);
}

void ClearDeadFiles(int folder, bool (*isTemporary)(const char*, const void*),
                    const void* context) {
  // The folder is read through a descriptor of its own: the entries come
  // into a fixed buffer, with nothing allocated.
  const int entries = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (entries < 0) return;
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t got = getdents64(entries, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (isTemporary(entry->d_name, context)) ClearIfDead(folder, entry->d_name);
    }
  }
  close(entries);
}
