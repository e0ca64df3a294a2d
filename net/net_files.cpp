#include "net/net_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "files/file_io.h"
#include "wall/settings_file.h"

bool PathIn(const char* folder, const char* name, char (&out)[PATH_MAX]) {
  const int n = std::snprintf(out, sizeof out, "%s/%s", folder, name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool ReadLocked(const LockedFile& file, std::size_t limit,
                std::vector<char>& out) {
  out.clear();
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(file.Descriptor(), chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.insert(out.end(), chunk, chunk + got);
    at += got;
    if (out.size() > limit) {
      errno = EFBIG;
      return false;
    }
  }
}

bool LockNetState(const char* folder, LockedFile& file, NetState& state) {
  char path[PATH_MAX];
  if (!PathIn(folder, kNetStateFileName, path)) return false;
  if (!file.Acquire(path, kSaveLockTimeoutMilliseconds)) return false;
  std::vector<char> bytes;
  if (!ReadLocked(file, kNetStateFileLimit, bytes)) {
    const int error = errno;
    file.Release();
    errno = error;
    return false;
  }
  ReadNetState(bytes.data(), bytes.size(), state);
  return true;
}

bool StoreNetState(LockedFile& file, const NetState& state) {
  const std::string text = FormatNetState(state);
  return file.Replace(text.data(), text.size());
}

int LocalUtcOffsetMinutes(long long now) {
  const std::time_t seconds = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  if (local.tm_gmtoff % 60 != 0) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

void NetFault(const char* subject, const char* what, int errnum) {
  char line[PATH_MAX + 512];
  if (errnum != 0) {
    std::snprintf(line, sizeof line, "quipwall: %s: %s: %s\n", subject, what,
                  std::strerror(errnum));
  } else {
    std::snprintf(line, sizeof line, "quipwall: %s: %s\n", subject, what);
  }
  WriteAll(STDERR_FILENO, line, std::strlen(line));
}
