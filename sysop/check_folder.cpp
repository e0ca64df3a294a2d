#include "sysop/check_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "files/file_io.h"
#include "files/log_line.h"
#include "files/print_fault.h"
#include "files/shown_name.h"
#include "files/wall_log.h"
#include "net/bad_folder.h"
#include "net/outbound.h"
#include "net/state_file.h"
#include "net/seen_store.h"
#include "wall/settings_table.h"
#include "wall/wall_main.h"

namespace {

// Counts the faults and tells each to the report as "FILE: what[: why]".
class Faults {
 public:
  Faults(ProblemReport report, void* context) : report_(report), context_(context) {}

  void Add(const char* file, const char* what, int errnum = 0) {
    // Counted before the null test, so a caller that passes no report still gets the right number.
    ++count_;
    if (report_ == nullptr) return;
    char line[PATH_MAX + 256];
    if (errnum != 0) {
      std::snprintf(line, sizeof line, "%s: %s: %s", file, what, std::strerror(errnum));
    } else {
      std::snprintf(line, sizeof line, "%s: %s", file, what);
    }
    report_(context_, line);
  }
  int count() const { return count_; }

 private:
  ProblemReport report_;
  void* context_;
  int count_ = 0;
};

// True when this user may do `mode` to `name` in `folderFd`, as the door
// run by the same user will.
bool Allowed(int folderFd, const char* name, int mode) {
  // AT_EACCESS asks for the effective user and group, which opening a file goes by; plain access
  // rules would use the real ones.
  return faccessat(folderFd, name, mode, AT_EACCESS) == 0;
}

void CheckSettings(int doorFd, int wallFd, Faults& faults) {
  const char* name = kSettingsFileName;
  struct stat file {};
  // Flag 0 follows a symbolic link, so a linked settings file is judged by its target, and a link
  // to nothing counts as missing.
  if (fstatat(doorFd, name, &file, 0) != 0) {
    faults.Add(name, errno == ENOENT ? "missing: the wall is empty until a caller's line makes it"
                                     : "cannot be looked at",
               errno == ENOENT ? 0 : errno);
    // The checks below read `file`, which a failed look leaves zeroed.
    return;
  }
  if (!S_ISREG(file.st_mode)) {
    faults.Add(name, "is no regular file: the door reads nothing of it and never saves");
    return;
  }
  // From here on faults add up instead of excluding each other: a file that may be read but not
  // written and has two names gives two. Allowed answers just yes or no, so EACCES is passed as
  // the reason.
  if (!Allowed(doorFd, name, R_OK)) faults.Add(name, "this user may not read it", EACCES);
  if (!Allowed(doorFd, name, W_OK)) faults.Add(name, "this user may not write it", EACCES);
  // A rename replaces one name only; the other would go on showing the old wall.
  if (file.st_nlink > 1) {
    faults.Add(name, "has more than one name (a hard link): a save refuses to split the wall");
  }
  // A save replaces the file by a rename in the folder the file lies in.
  if (wallFd >= 0 && !Allowed(wallFd, ".", W_OK | X_OK)) {
    faults.Add(name, "lies in a folder this user may not write: a save cannot replace it",
               EACCES);
  }
}

void CheckScreen(int doorFd, Faults& faults) {
  const char* name = kScreenFileName;
  struct stat file {};
  // The branches exclude each other, so the screen gives one fault at most. It needs read
  // permission only.
  if (fstatat(doorFd, name, &file, 0) != 0) {
    faults.Add(name, errno == ENOENT ? "missing: the wall is drawn on a blank screen"
                                     : "cannot be looked at",
               errno == ENOENT ? 0 : errno);
  } else if (!S_ISREG(file.st_mode)) {
    faults.Add(name, "is no regular file: the wall is drawn on a blank screen");
  } else if (!Allowed(doorFd, name, R_OK)) {
    faults.Add(name, "this user may not read it", EACCES);
  }
}

// The log lies beside the settings file, after links.
void CheckLog(int wallFd, Faults& faults) {
  const char* name = kLogFileName;
  if (wallFd < 0) {
    faults.Add(name, "the folder it belongs in cannot be opened", errno);
    return;
  }
  struct stat file {};
  // Unlike the other files, the log is looked at without following a link; otherwise S_ISLNK below
  // could never be true and a link would pass as its target.
  if (fstatat(wallFd, name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing log is a fault only where this user could not create it, while a missing settings
    // or screen file is one in any case.
    if (errno != ENOENT) {
      faults.Add(name, "cannot be looked at", errno);
    } else if (!Allowed(wallFd, ".", W_OK | X_OK)) {
      faults.Add(name, "missing, and this user may not make it in its folder", EACCES);
    }
  } else if (S_ISLNK(file.st_mode)) {
    faults.Add(name, "is a link: the log is never written through one");
  } else if (!S_ISREG(file.st_mode)) {
    faults.Add(name, "is no regular file: nothing is logged");
  } else if (!Allowed(wallFd, name, W_OK)) {
    faults.Add(name, "this user may not write it", EACCES);
  }
}

// What the network keeps in the door's folder: each file, where there is
// one, a regular file this user may write; the bad folder a folder.
void CheckNetFiles(int doorFd, Faults& faults) {
  for (const char* name : {kNetStateFileName, kSeenFileName}) {
    struct stat file {};
    if (fstatat(doorFd, name, &file, 0) != 0) continue;  // made when needed
    if (!S_ISREG(file.st_mode)) {
      faults.Add(name, "is no regular file: the network cannot keep its state");
    } else if (!Allowed(doorFd, name, R_OK | W_OK)) {
      faults.Add(name, "this user may not read and write it", EACCES);
    }
  }
  struct stat bad {};
  if (fstatat(doorFd, kBadFolderName, &bad, 0) == 0) {
    if (!S_ISDIR(bad.st_mode)) {
      faults.Add(kBadFolderName, "is no folder: bad packets cannot be moved aside");
    } else if (!Allowed(doorFd, kBadFolderName, W_OK | X_OK)) {
      faults.Add(kBadFolderName,
                 "is a folder this user may not write: bad packets cannot be moved aside",
                 EACCES);
    }
  }
}

// The most files of Receive named, each that this user may not read: the
// rest are counted.
constexpr int kUnreadableNamed = 10;

// What the import will read in Receive, as this user: the wall's own files
// there, found as the import finds them but with no busy flag made, each
// one this user may read.
void CheckReceived(const char* folder, const NetSettings& net, Faults& faults) {
  char receive[PATH_MAX];
  if (PathIn(folder, net.receive, receive) != 0) return;
  static Mailbox mailbox;
  MailboxRules rules;
  rules.kind = net.receiveKind;
  rules.address = net.address;
  rules.uplink = net.uplink;
  rules.takeBusyFlag = false;
  const int error = mailbox.Open(receive, rules);
  if (error != 0) {
    faults.Add(net.receive, "its files for the wall cannot be looked at", error);
    return;
  }
  int unreadable = 0;
  for (const MailFile& file : mailbox) {
    if (access(file.path, R_OK) == 0) continue;
    if (++unreadable <= kUnreadableNamed) {
      // Its name may be another board's choice.
      char shown[kShownNameSize];
      faults.Add(ShowName(file.path, shown),
                 "this user may not read it, so an import run as this user cannot", EACCES);
    }
  }
  if (unreadable > kUnreadableNamed) {
    char line[128];
    std::snprintf(line, sizeof line, "and %d more files this user may not read",
                  unreadable - kUnreadableNamed);
    faults.Add(net.receive, line);
  }
  mailbox.Close();
}

void PrintSummary(int fd, const char* text) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "quipwall: %s\n", text);
  if (n > 0) {
    // snprintf returns the length the whole line would have had, so a cut line must be held to
    // what the buffer has: for 300 it writes 255 bytes, leaving out the closing NUL.
    WriteAll(fd, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n)
                                                                 : sizeof line - 1);
  }
}

}  // namespace

int CheckFolder(const char* folder, bool& networked, NetSettings& net, ProblemReport report,
                void* context) {
  Faults faults(report, context);
  networked = false;
  const int doorFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (doorFd < 0) {
    faults.Add(folder, "the door's folder cannot be opened", errno);
    return faults.count();
  }
  char settings[PATH_MAX];
  const int wallFd = JoinPath(settings, folder, kSettingsFileName) == 0
                         ? OpenWallFolder(settings)
                         : -1;
  CheckSettings(doorFd, wallFd, faults);
  CheckScreen(doorFd, faults);
  CheckLog(wallFd, faults);
  if (wallFd >= 0) close(wallFd);
  const int netFaults = CheckNetSettings(folder, networked, net, report, context);
  if (networked) CheckNetFiles(doorFd, faults);
  if (networked && netFaults == 0) CheckReceived(folder, net, faults);
  close(doorFd);
  return faults.count() + netFaults;
}

int CheckDoorFolder(int out) {
  bool networked = false;
  static NetSettings net;
  const int faults = CheckFolder(
      ".", networked, net, [](void*, const char* line) { PrintFault(line, nullptr, 0); },
      nullptr);
  if (faults > 0) return 1;
  if (!networked) {
    PrintSummary(out, "QUIPWALL.INI, QUIPWALL.ANS and QUIPWALL.LOG are ready; no "
                      "QUIPWALL.FTN: the wall is this board's own");
    return 0;
  }
  // The Receive folder's kind, said or by default, as the import takes it.
  PrintSummary(out, net.receiveKind == ReceiveKind::kFolder
                        ? "QUIPWALL.INI, QUIPWALL.ANS, QUIPWALL.LOG and QUIPWALL.FTN are "
                          "ready: the wall is shared with the network; Receive is a plain "
                          "folder of packets (ReceiveKind = folder)"
                        : "QUIPWALL.INI, QUIPWALL.ANS, QUIPWALL.LOG and QUIPWALL.FTN are "
                          "ready: the wall is shared with the network; Receive is a BSO "
                          "outbound (ReceiveKind = outbound)");
  return 0;
}
