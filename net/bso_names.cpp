/*
 * Matches outbound file extensions in either letter case, and takes the flag file that marks an
 * address as held. TakeBusyFlag creates the flag exclusively; where one already stands,
 * StaleBusyFlag judges by its age and the process id written in it whether it may be removed.
 */
#include "net/bso_names.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// A .bsy older than this was left by a mailer that died.
constexpr long long kStaleBusySeconds = 12 * 3600;

constexpr const char* kPacketKinds[] = {"out", "cut", "dut", "hut", "iut"};
constexpr const char* kListKinds[] = {"flo", "clo", "dlo", "hlo", "ilo"};
template <std::size_t N>
bool OneOf(const char* ext, const char* const (&kinds)[N]) {
  for (const char* kind : kinds) {
    if (strcasecmp(ext, kind) == 0) return true;
  }
  return false;
}

}  // namespace

bool IsPacketKind(const char* ext) { return OneOf(ext, kPacketKinds); }

bool IsListKind(const char* ext) { return OneOf(ext, kListKinds); }

bool StaleBusyFlag(const char* flag) {
  char text[64] = {};
  // Never waiting on what is no regular file: that holds the address.
  const int held = open(flag, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (held < 0) return false;
  struct stat st {};
  if (fstat(held, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(held);
    return false;
  }
  // Age alone condemns a flag, whoever made it, but only past the bound: at exactly 43200 seconds
  // it still holds.
  bool stale = std::time(nullptr) - st.st_mtime > kStaleBusySeconds;
  const ssize_t got = read(held, text, sizeof text - 1);
  if (got > 0) text[got] = '\0';
  close(held);
  long pid = 0;
  // Signal 0 delivers nothing and only asks whether the process exists. EPERM means it runs under
  // another user, so only ESRCH counts as gone.
  if (std::sscanf(text, "quipwall %ld", &pid) == 1 && pid > 0 &&
      kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    stale = true;
  }
  return stale;
}

int TakeBusyFlag(const char* flag) {
  // The second round makes the flag after a stale one was removed; a flag that another program
  // made in between is judged anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(flag, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[64];
      const int n = std::snprintf(text, sizeof text, "quipwall %ld\n",
                                  static_cast<long>(getpid()));
      const bool whole = write(fd, text, static_cast<std::size_t>(n)) == n;
      close(fd);
      (void)whole;  // an empty flag holds the address all the same
      return 0;
    }
    if (errno != EEXIST) return errno;
    if (!StaleBusyFlag(flag) || unlink(flag) != 0) return EBUSY;
  }
  return EBUSY;
}
