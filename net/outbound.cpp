#include "net/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr const char* kFlagKinds[] = {"bsy", "csy", "hld", "try", "req"};

bool IsHex8(const char* name) {
  for (int i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

template <std::size_t N>
bool OneOf(const char* ext, const char* const (&kinds)[N]) {
  for (const char* kind : kinds) {
    if (strcasecmp(ext, kind) == 0) return true;
  }
  return false;
}

std::vector<std::string> Names(const std::string& folder, int& error) {
  std::vector<std::string> names;
  error = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    error = errno;
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the busy flag `flag` was left by a mailer that died: this
// program's whose process is gone, or one older than kStaleBusySeconds.
bool Stale(const std::string& flag) {
  char text[64] = {};
  const int held = open(flag.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (held < 0) return false;
  struct stat st {};
  bool stale = fstat(held, &st) == 0 &&
               std::time(nullptr) - st.st_mtime > kStaleBusySeconds;
  const ssize_t got = read(held, text, sizeof text - 1);
  if (got > 0) text[got] = '\0';
  close(held);
  long pid = 0;
  if (std::sscanf(text, "quipwall %ld", &pid) == 1 && pid > 0 &&
      kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    stale = true;
  }
  return stale;
}

// Takes the address's busy flag: made exclusively, holding who made it; a
// stale one is taken over. False when another holds it (`error` 0) or it
// cannot be made (`error` says why).
bool TakeBusy(const std::string& flag, int& error) {
  error = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd =
        open(flag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[64];
      const int n = std::snprintf(text, sizeof text, "quipwall %ld\n",
                                  static_cast<long>(getpid()));
      const bool whole = write(fd, text, static_cast<std::size_t>(n)) == n;
      close(fd);
      (void)whole;  // an empty flag holds the address all the same
      return true;
    }
    if (errno != EEXIST) {
      error = errno;
      return false;
    }
    if (!Stale(flag) || unlink(flag.c_str()) != 0) return false;
  }
  return false;
}

}  // namespace

bool IsOutboundName(const char* name) {
  if (std::strlen(name) < 10 || !IsHex8(name) || name[8] != '.') return false;
  const char* ext = name + 9;
  return OneOf(ext, kPacketKinds) || OneOf(ext, kListKinds) ||
         OneOf(ext, kFlagKinds) || strcasecmp(ext, "pnt") == 0;
}

bool Mailbox::Inside(const std::string& path, std::string& resolved) const {
  // No ".." at all: a name that climbs is refused before it is resolved.
  if (path.find("..") != std::string::npos) return false;
  const std::string full = path[0] == '/' ? path : root_ + "/" + path;
  char real[PATH_MAX];
  if (realpath(full.c_str(), real) == nullptr) return false;
  resolved = real;
  const auto under = [&resolved](const std::string& root) {
    return !root.empty() && resolved.size() > root.size() + 1 &&
           resolved.compare(0, root.size(), root) == 0 &&
           resolved[root.size()] == '/';
  };
  return under(root_) || under(zoneRoot_);
}

int Mailbox::ReadList(const std::string& list,
                      std::vector<std::string>& refused) {
  const int fd = open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string text(kFileListLimit + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    if (got == 0 || (size += static_cast<std::size_t>(got)) == text.size()) {
      break;
    }
  }
  close(fd);
  if (size > kFileListLimit) return EFBIG;
  text.resize(size);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (line.empty()) continue;
    AfterReading after = AfterReading::kLeave;
    switch (line[0]) {
      case '~':
      case '!':
        continue;
      case '^':
      case '-':
        after = AfterReading::kDelete;
        line.erase(0, 1);
        break;
      case '#':
        after = AfterReading::kTruncate;
        line.erase(0, 1);
        break;
      default:
        break;
    }
    if (line.empty()) continue;
    std::string resolved;
    if (!Inside(line, resolved)) {
      // A file gone was sent before; one outside the folder is refused.
      struct stat st {};
      if (lstat(line[0] == '/' ? line.c_str() : (root_ + "/" + line).c_str(),
                &st) == 0) {
        refused.push_back(list + ": " + line);
      }
      continue;
    }
    if (IsRegular(resolved)) files_.push_back({resolved, after});
  }
  lists_.push_back(list);
  return 0;
}

int Mailbox::Open(const char* receive, const FtnAddress& address,
                  const FtnAddress& uplink, std::vector<std::string>& refused) {
  Close();
  files_.clear();
  lists_.clear();
  busy_ = outbound_ = false;
  char real[PATH_MAX];
  if (realpath(receive, real) == nullptr) return errno;
  root_ = real;
  zoneRoot_.clear();
  int error = 0;
  const std::vector<std::string> names = Names(root_, error);
  if (error != 0) return error;
  for (const std::string& name : names) {
    outbound_ = outbound_ || IsOutboundName(name.c_str());
  }
  if (!outbound_) {
    for (const std::string& name : names) {
      const std::size_t n = name.size();
      if (n > 4 && strcasecmp(name.c_str() + n - 4, ".pkt") == 0 &&
          IsRegular(root_ + "/" + name)) {
        files_.push_back({root_ + "/" + name, AfterReading::kDelete});
      }
    }
    return 0;
  }

  // The zone's own folder, then the point's.
  std::string folder = root_;
  if (address.zone != uplink.zone) {
    char zone[8];
    std::snprintf(zone, sizeof zone, ".%03x", address.zone);
    folder += zone;
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) != nullptr) zoneRoot_ = real;
  }
  char prefix[16];
  if (address.point != 0) {
    std::snprintf(prefix, sizeof prefix, "%04x%04x.pnt", address.net,
                  address.node);
    folder += std::string("/") + prefix;
    std::snprintf(prefix, sizeof prefix, "0000%04x", address.point);
  } else {
    std::snprintf(prefix, sizeof prefix, "%04x%04x", address.net, address.node);
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  const std::vector<std::string> mine = Names(folder, error);
  if (error != 0) return error;
  std::vector<std::string> packets, lists;
  for (const std::string& name : mine) {
    if (name.size() != 12 || strncasecmp(name.c_str(), prefix, 8) != 0 ||
        name[8] != '.') {
      continue;
    }
    const char* ext = name.c_str() + 9;
    if (OneOf(ext, kPacketKinds)) packets.push_back(folder + "/" + name);
    if (OneOf(ext, kListKinds)) lists.push_back(folder + "/" + name);
  }
  const std::string flag = folder + "/" + prefix + ".bsy";
  if (packets.empty() && lists.empty()) {
    // Nothing to take; a flag a dead run left goes all the same.
    if (Stale(flag)) unlink(flag.c_str());
    return 0;
  }
  if (!TakeBusy(flag, error)) {
    busy_ = error == 0;
    return error;
  }
  busyFlag_ = flag;
  for (const std::string& packet : packets) {
    std::string resolved;
    if (Inside(packet, resolved) && IsRegular(resolved)) {
      files_.push_back({resolved, AfterReading::kDelete});
    }
  }
  for (const std::string& list : lists) {
    error = ReadList(list, refused);
    if (error != 0) return error;
  }
  return 0;
}

int Mailbox::Finish() {
  int error = 0;
  for (const std::string& list : lists_) {
    if (unlink(list.c_str()) != 0 && errno != ENOENT && error == 0) {
      error = errno;
    }
  }
  lists_.clear();
  Close();
  return error;
}

void Mailbox::Close() {
  if (!busyFlag_.empty()) unlink(busyFlag_.c_str());
  busyFlag_.clear();
}
