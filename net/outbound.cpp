#include "net/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "net/bso_names.h"

namespace {

// Calls `visit` with each name in `folder` but the hidden ones, read in
// chunks through `chunk` straight from the system (opendir would take its
// buffer from the heap). Returns 0 or the errno of a folder that cannot be
// read.
template <std::size_t N, typename Visit>
int EachName(const char* folder, char (&chunk)[N], Visit visit) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, chunk, N);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(chunk + at);
      at += entry->d_reclen;
      if (entry->d_name[0] != '.') visit(entry->d_name);
    }
  }
  close(fd);
  return error;
}

bool IsRegular(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The two letters of the days of the week a bundle's name starts its
// extension with.
constexpr const char* kBundleDays[] = {"mo", "tu", "we", "th",
                                       "fr", "sa", "su"};

}  // namespace

bool IsMailFileName(const char* name) {
  const std::size_t n = std::strlen(name);
  if (n <= 4 || name[n - 4] != '.') return false;
  const char* ext = name + n - 3;
  if (strcasecmp(ext, "pkt") == 0) return true;
  const unsigned char last = static_cast<unsigned char>(ext[2]);
  if (!std::isdigit(last) && !std::isalpha(last)) return false;
  for (const char* day : kBundleDays) {
    if (strncasecmp(ext, day, 2) == 0) return true;
  }
  return false;
}

bool Mailbox::Inside(const char* path, char (&resolved)[PATH_MAX]) const {
  // No ".." at all: a name that climbs is refused before it is resolved.
  if (std::strstr(path, "..") != nullptr) return false;
  // False also for a path that does not exist, since realpath fails on it; ReadList tells the two
  // cases apart.
  char full[PATH_MAX];
  if (PathIn(root_, path, full) != 0) return false;
  if (realpath(full, resolved) == nullptr) return false;
  const std::size_t length = std::strlen(resolved);
  const auto under = [&resolved, length](const char* root) {
    const std::size_t n = std::strlen(root);
    // The slash after the root keeps /mail/out from taking in /mail/out2/x. An empty root, as when
    // there is no zone folder, matches nothing.
    return n > 0 && length > n + 1 && std::strncmp(resolved, root, n) == 0 &&
           resolved[n] == '/';
  };
  return under(root_) || under(zoneRoot_);
}

bool Mailbox::AddFile(const char* path, AfterReading after) {
  if (fileCount_ == kMailFileLimit) {
    more_ = true;
    return false;
  }
  MailFile& file = files_[fileCount_++];
  std::snprintf(file.path, sizeof file.path, "%s", path);
  file.after = after;
  return true;
}

int Mailbox::ReadList(const char* list) {
  // Never waiting: a FIFO of the list's name would hold the import for ever.
  const int fd = open(list, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) || st.st_mode == 0
                          ? LastError()
                          : kNotARegularFile;
    close(fd);
    return error;
  }
  char* text = listText_;
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(fd, text + size, sizeof listText_ - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    if (got == 0 ||
        (size += static_cast<std::size_t>(got)) == sizeof listText_) {
      break;
    }
  }
  close(fd);
  if (size > kFileListLimit) return EFBIG;
  text[size] = '\0';
  bool whole = true;  // every file it names taken, so the list is done with
  for (std::size_t at = 0; at < size;) {
    char* line = text + at;
    std::size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    text[end] = '\0';
    std::size_t length = end - at;
    at = end + 1;
    while (length > 0 &&
           (line[length - 1] == '\r' || line[length - 1] == ' ')) {
      line[--length] = '\0';
    }
    // A NUL inside a line ends it, as the name it holds would.
    length = std::strlen(line);
    if (length == 0) continue;
    AfterReading after = AfterReading::kLeave;
    switch (line[0]) {
      case '~':
      case '!':
        continue;
      case '^':
      case '-':
        after = AfterReading::kDelete;
        ++line;
        break;
      case '#':
        after = AfterReading::kTruncate;
        ++line;
        break;
      default:
        break;
    }
    if (line[0] == '\0') continue;
    char resolved[PATH_MAX];
    if (!Inside(line, resolved)) {
      // A file gone was sent before; one outside the folder is refused.
      char named[PATH_MAX];
      struct stat st {};
      const bool fits = PathIn(root_, line, named) == 0;
      if (fits && lstat(named, &st) == 0) {
        char report[2 * PATH_MAX + 8];
        std::snprintf(report, sizeof report, "%s: %s", list, line);
        if (rules_.refused != nullptr) {
          rules_.refused(rules_.refusedContext, report,
                         "names a file outside Receive: not taken");
        }
      }
      continue;
    }
    if (IsRegular(resolved) && !AddFile(resolved, after)) whole = false;
  }
  if (!whole) return 0;
  if (listCount_ == kMailListLimit) {
    more_ = true;
    return 0;
  }
  std::snprintf(lists_[listCount_++], PATH_MAX, "%s", list);
  return 0;
}

int Mailbox::OpenPlain() {
  // The folder's packets in the order of their names; past the limit, the
  // first names, the rest for the next run.
  const int error = EachName(root_, chunk_, [this](const char* name) {
    char path[PATH_MAX];
    if (!IsMailFileName(name) || JoinPath(path, root_, name) != 0 ||
        !IsRegular(path)) {
      return;
    }
    // Another address's packet is its owner's: it takes no place here.
    if (rules_.leftAlone != nullptr &&
        rules_.leftAlone(rules_.leftAloneContext, path)) {
      return;
    }
    if (fileCount_ < kMailFileLimit) {
      AddFile(path, AfterReading::kDelete);
      return;
    }
    more_ = true;
    MailFile* last = files_;
    for (MailFile& file : files_) {
      if (std::strcmp(file.path, last->path) > 0) last = &file;
    }
    if (std::strcmp(path, last->path) < 0) {
      std::snprintf(last->path, sizeof last->path, "%s", path);
    }
  });
  if (error != 0) return error;
  std::sort(files_, files_ + fileCount_,
            [](const MailFile& a, const MailFile& b) {
              return std::strcmp(a.path, b.path) < 0;
            });
  return 0;
}

int Mailbox::Open(const char* receive, const MailboxRules& rules) {
  Close();
  rules_ = rules;
  fileCount_ = listCount_ = 0;
  busy_ = more_ = oddList_ = false;
  outbound_ = rules.kind == ReceiveKind::kOutbound;
  if (realpath(receive, root_) == nullptr) {
    root_[0] = '\0';
    return errno;
  }
  zoneRoot_[0] = '\0';
  if (!outbound_) return OpenPlain();
  const FtnAddress& address = rules.address;
  const FtnAddress& uplink = rules.uplink;
  int error = 0;

  // The zone's own folder, then the point's.
  char folder[PATH_MAX];
  std::snprintf(folder, sizeof folder, "%s", root_);
  if (address.zone != uplink.zone) {
    char zone[8];
    std::snprintf(zone, sizeof zone, ".%03x", address.zone);
    if (std::strlen(folder) + std::strlen(zone) >= sizeof folder) {
      return ENAMETOOLONG;
    }
    std::strcat(folder, zone);
    char real[PATH_MAX];
    if (realpath(folder, real) != nullptr) {
      std::snprintf(zoneRoot_, sizeof zoneRoot_, "%s", real);
    }
  }
  char prefix[16];
  if (address.point != 0) {
    std::snprintf(prefix, sizeof prefix, "%04x%04x.pnt", address.net,
                  address.node);
    char point[PATH_MAX];
    if (JoinPath(point, folder, prefix) != 0) return ENAMETOOLONG;
    std::memcpy(folder, point, sizeof folder);
    std::snprintf(prefix, sizeof prefix, "0000%04x", address.point);
  } else {
    std::snprintf(prefix, sizeof prefix, "%04x%04x", address.net, address.node);
  }
  struct stat st {};
  if (stat(folder, &st) != 0) return errno == ENOENT ? 0 : errno;
  // The address's own names: its packets and lists, by kind and case.
  constexpr int kMineLimit = 64;
  struct Name {
    char text[16];
  } mine[kMineLimit];
  int mineCount = 0;
  error = EachName(folder, chunk_, [&](const char* name) {
    if (std::strlen(name) != 12 || strncasecmp(name, prefix, 8) != 0 ||
        name[8] != '.' || !(IsPacketKind(name + 9) || IsListKind(name + 9))) {
      return;
    }
    if (mineCount == kMineLimit) {
      more_ = true;
      return;
    }
    std::memcpy(mine[mineCount++].text, name, 13);
  });
  if (error != 0) return error;
  std::sort(mine, mine + mineCount, [](const Name& a, const Name& b) {
    return std::strcmp(a.text, b.text) < 0;
  });
  char flag[PATH_MAX];
  char flagName[16];
  std::snprintf(flagName, sizeof flagName, "%.8s.bsy", prefix);
  if (JoinPath(flag, folder, flagName) != 0) return ENAMETOOLONG;
  // A look that changes nothing neither makes the flag nor clears one.
  if (rules.takeBusyFlag) {
    if (mineCount == 0) {
      // Nothing to take; a flag a dead run left goes all the same.
      if (StaleBusyFlag(flag)) unlink(flag);
      return 0;
    }
    error = TakeBusyFlag(flag);
    if (error == EBUSY) {
      busy_ = true;
      return 0;
    }
    if (error != 0) return error;
    std::memcpy(busyFlag_, flag, sizeof busyFlag_);
  }
  for (int i = 0; i < mineCount; ++i) {
    char path[PATH_MAX], resolved[PATH_MAX];
    if (IsPacketKind(mine[i].text + 9) &&
        JoinPath(path, folder, mine[i].text) == 0 && Inside(path, resolved) &&
        IsRegular(resolved)) {
      AddFile(resolved, AfterReading::kDelete);
    }
  }
  for (int i = 0; i < mineCount; ++i) {
    char path[PATH_MAX];
    if (!IsListKind(mine[i].text + 9)) continue;
    if (JoinPath(path, folder, mine[i].text) != 0) return ENAMETOOLONG;
    error = ReadList(path);
    if (error == kNotARegularFile) {
      // A FIFO or a device under the list's name: never read, and the
      // other lists still are.
      oddList_ = true;
      if (rules_.refused != nullptr) {
        rules_.refused(rules_.refusedContext, path,
                       "is no regular file: not read as a list");
      }
      continue;
    }
    if (error != 0) return error;
  }
  return 0;
}

int Mailbox::Finish() {
  int error = 0;
  // The lists go while the flag is still held, so a program that respects it cannot add to one
  // being deleted. One already gone is no fault; after a failure the rest are still tried, and the
  // first error is returned.
  for (int i = 0; i < listCount_; ++i) {
    if (unlink(lists_[i]) != 0 && errno != ENOENT && error == 0) {
      error = errno;
    }
  }
  listCount_ = 0;
  Close();
  return error;
}

void Mailbox::Close() {
  // An empty path means no flag is held, so calling this again does nothing.
  if (busyFlag_[0] != '\0') unlink(busyFlag_);
  busyFlag_[0] = '\0';
}
