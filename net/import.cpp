#include "net/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "files/locked_file.h"
#include "files/print_fault.h"
#include "net/import_judge.h"
#include "net/net_files.h"
#include "net/outbound.h"
#include "net/post_files.h"
#include "net/posting.h"
#include "wall/settings_table.h"
#include "wall/wall_store.h"

namespace {

// The import's lines onto the wall, by the network's order, under the
// state's lock inside the wall's.
class ImportChange final : public WallChange {
 public:
  ImportChange(const char* folder, const FtnAddress& address,
               const Candidates& candidates)
      : folder_(folder), address_(address), candidates_(candidates) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    added_ = onWall_ = older_ = 0;
    static NetState state;
    static PostFiles files;
    LockedFile file;
    error_ = LockNetState(folder_, file, state);
    if (error_ == 0) error_ = ReadPostFiles(file.FolderFd(), files);
    if (error_ != 0) {
      return;  // the wall as it stands: nothing taken, nothing lost
    }
    // The callers' lines still waiting as files join the state first, while
    // the wall still shows them.
    static bool done[kPostFileLimit];
    FoldPostFiles(files, list, true, address_, 0, state, done);
    RankedLine rows[kWallSize];
    RankRows(list, state, rows);
    LogLine lines[kWallSize];
    int entered = 0;
    for (const Candidate& c : candidates_) {
      if (OnTheWall(rows, c.line.msgId)) {
        ++onWall_;
      } else if (!Enter(rows, c.line)) {
        ++older_;
      } else {
        LogLine& line = lines[entered++];
        line = EntryLogLine(LogLine::kNet, now, c.line.entry);
        std::memcpy(line.origin, c.origin, sizeof line.origin);
        line.posted = c.line.time;
      }
    }
    WallList updated = list;
    StoreRows(rows, updated, state);
    error_ = StoreNetState(file, state);
    if (error_ != 0) return;
    list = updated;
    const int folder = dup(file.FolderFd());
    file.Release();  // the state's name on the disk before the files go
    if (folder >= 0) {
      RemovePostFiles(folder, files, done);
      close(folder);
    }
    // A line pushed off again by a newer one of the same import is logged
    // all the same: it was on the wall for this change.
    for (int i = 0; i < entered; ++i) log.Add(lines[i]);
    added_ = entered;
    error_ = 0;
  }

  int added() const { return added_; }
  int onWall() const { return onWall_; }
  int older() const { return older_; }
  int error() const { return error_; }

 private:
  const char* folder_;
  const FtnAddress& address_;
  const Candidates& candidates_;
  int added_ = 0, onWall_ = 0, older_ = 0, error_ = 0;
};

// The file's name after its last '/'.
const char* Base(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Copies `from` into the folder `dir` as `name`, synced, for a move
// across file systems.
int CopyInto(const char* from, int dir, const char* name) {
  const int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  const int out =
      openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  int error = out < 0 ? errno : 0;
  char chunk[65536];
  while (error == 0) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    error = WriteAll(out, chunk, static_cast<std::size_t>(got));
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (out >= 0) close(out);
  close(in);
  return error;
}

// Moves the packet at `path` whole into the bad folder beside the wall,
// under its own name, or with a number after it when that is taken.
int MoveToBad(const char* folder, const char* path,
              char (&to)[PATH_MAX + sizeof kBadFolderName]) {
  char bad[PATH_MAX];
  if (const int error = PathIn(folder, kBadFolderName, bad)) return error;
  if (mkdir(bad, 0755) != 0 && errno != EEXIST) return errno;
  const int dir = open(bad, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = EEXIST;
  for (int n = 0; n < 1000 && error == EEXIST; ++n) {
    char name[NAME_MAX + 1];
    if (n == 0) {
      std::snprintf(name, sizeof name, "%.200s", Base(path));
    } else {
      std::snprintf(name, sizeof name, "%.200s.%d", Base(path), n);
    }
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    std::snprintf(to, sizeof to, "%s/%s", kBadFolderName, name);
    error = renameat(AT_FDCWD, path, dir, name) == 0 ? 0 : errno;
    if (error == EXDEV) {
      error = CopyInto(path, dir, name);
      if (error == 0 && unlink(path) != 0) error = errno;
    }
  }
  if (error == 0) fsync(dir);
  close(dir);
  return error;
}

struct Judged {
  const MailFile* file = nullptr;
  PacketResult result;
};

// Writes a fault's reason and what followed from it into `out`.
template <std::size_t N>
const char* Because(char (&out)[N], const char* reason, const char* then,
                    const char* more = "") {
  std::snprintf(out, N, "%s%s%s", reason, then, more);
  return out;
}

// Does with each packet what its verdict and its list say, once what it
// held is on the disk. Returns false when one could not be.
bool Settle(const char* folder, const Judged* judged, int count,
            ImportSummary& summary) {
  bool ok = true;
  for (const Judged& j : std::span(judged, static_cast<std::size_t>(count))) {
    const char* path = j.file->path;
    const PacketVerdict verdict = j.result.verdict;
    if (verdict == PacketVerdict::kNotForUs ||
        verdict == PacketVerdict::kReadError) {
      continue;
    }
    if (verdict == PacketVerdict::kBad || verdict == PacketVerdict::kDamaged) {
      char to[PATH_MAX + sizeof kBadFolderName];
      char why[sizeof to + sizeof j.result.reason + 16];
      const int error = MoveToBad(folder, path, to);
      ++summary.bad;
      if (error != 0) {
        PrintFault(path, Because(why, j.result.reason, "; not moved"), error);
        ok = false;
      } else {
        PrintFault(path, Because(why, j.result.reason, "; moved to ", to), 0);
      }
      continue;
    }
    int error = 0;
    if (j.file->after == AfterReading::kDelete && unlink(path) != 0) {
      error = errno;
    } else if (j.file->after == AfterReading::kTruncate &&
               truncate(path, 0) != 0) {
      error = errno;
    }
    if (error != 0 && error != ENOENT) {
      PrintFault(path, "read, but cannot be removed", error);
      ok = false;
    }
  }
  return ok;
}

// The store's fault on stderr; for damage, where it is.
void PrintSeenFault(const SeenStore& seen, const char* what, int error) {
  if (error != kSeenDamaged) {
    PrintFault(kSeenFileName, what, error);
    return;
  }
  char where[96];
  std::snprintf(where, sizeof where, "damaged at byte %llu",
                static_cast<unsigned long long>(seen.damagedAt()));
  PrintFault(kSeenFileName, where, 0);
}

}  // namespace

void FormatImportSummary(const ImportSummary& s,
                         char (&line)[kImportSummaryLimit]) {
  char older[48] = "";
  if (s.older > 0) {
    std::snprintf(older, sizeof older, "; older than the wall: %d", s.older);
  }
  std::snprintf(line, sizeof line,
                "quipwall: import: %d packets read, %d lines added, %d seen "
                "before, %d refused, %d bad%s%s%s\n",
                s.packets, s.added, s.seen, s.refused, s.bad, older,
                s.busy ? "; the mailer holds the wall's address: its mail "
                         "waits for the next run"
                       : "",
                s.more ? "; more mail than one run takes: the rest waits for "
                         "the next run"
                       : "");
}

int ImportNetLines(WallStore& store, const char* folder, long long now,
                   ImportSummary& summary) {
  summary = ImportSummary{};
  static NetSettings settings;
  const ProblemReport toStderr = [](void*, const char* line) {
    PrintFault(line, nullptr, 0);
  };
  switch (ReadNetSettings(folder, settings, toStderr, nullptr)) {
    case NetFile::kAbsent:
      PrintFault(kNetSettingsFileName,
                 "no such file: the wall is on no network", 0);
      return 1;
    case NetFile::kWrong:
      return 1;
    case NetFile::kReady:
      break;
  }
  int status = 0;
  static WallState wall;
  if (store.Read(wall) != 0) wall = WallState{};
  const int sendError = SendPendingPosts(folder, settings, wall.list, now);
  if (sendError != 0) {
    PrintFault(settings.send, "lines still wait to be posted", sendError);
    status = 1;
  }

  // One import at a time: the store of what was seen is held for it all.
  char seenPath[PATH_MAX];
  LockedFile seenFile;
  int locked = PathIn(folder, kSeenFileName, seenPath);
  if (locked == 0) {
    locked = seenFile.Acquire(seenPath, kSaveLockTimeoutMilliseconds);
  }
  if (locked != 0) {
    PrintFault(kSeenFileName, "cannot be locked", locked);
    return 1;
  }
  static SeenStore seen;
  int error = seen.Open(folder, now);
  if (error != 0) {
    PrintSeenFault(seen, "cannot be read as a store of seen messages", error);
    return 1;
  }

  char receive[PATH_MAX];
  error = PathIn(folder, settings.receive, receive);
  if (error != 0) {
    PrintFault(settings.receive, "cannot be opened", error);
    return 1;
  }
  static Mailbox mailbox;
  // Its .bsy goes however the import ends.
  struct CloseOnReturn {
    ~CloseOnReturn() { mailbox.Close(); }
  } closeOnReturn;
  const ProblemReport refused = [](void*, const char* line) {
    PrintFault(line, "names a file outside Receive: not taken", 0);
  };
  const int openError = mailbox.Open(receive, settings.address, settings.uplink,
                                     refused, nullptr);
  if (openError != 0) {
    PrintFault(settings.receive, "cannot be read", openError);
    return 1;
  }
  summary.busy = mailbox.busy();
  summary.more = mailbox.more();

  static Candidates candidates;
  candidates = Candidates{};
  static Judged judged[kMailFileLimit];
  int judgedCount = 0;
  for (const MailFile& file : mailbox) {
    // A packet is judged only while every message it can hold has room
    // among the ids; the rest wait for the next run, after this one's save.
    if (seen.room() < kPacketMessageLimit) {
      summary.more = true;
      break;
    }
    Judged& j = judged[judgedCount++];
    j = Judged{&file, JudgePacket(file.path, settings, now, seen, candidates,
                                  summary)};
    if (j.result.verdict == PacketVerdict::kReadError) {
      char why[sizeof j.result.reason + 64];
      PrintFault(file.path,
                 Because(why, "cannot be read (", j.result.reason,
                         "); left for the next time"),
                 0);
      status = 1;
    } else if (j.result.verdict != PacketVerdict::kNotForUs) {
      ++summary.packets;
    }
  }

  // The lines onto the wall, then what was seen, then the packets gone:
  // a crash between leaves the packets to read again, and what is on the
  // wall or seen is not taken twice.
  if (candidates.count() > 0) {
    ImportChange change(folder, settings.address, candidates);
    const SaveResult result = store.Change(change);
    if (result.error != 0 || change.error() != 0) {
      PrintFault(kSettingsFileName, "the lines could not be put on the wall",
                 result.error != 0 ? result.error : change.error());
      return 1;
    }
    summary.added = change.added();
    summary.seen += change.onWall();
    summary.older += change.older();
    summary.logError = result.logError;
  }
  if (judgedCount > 0) {
    const int written = seen.Commit(now);
    if (written != 0) {
      PrintSeenFault(seen, "cannot be written", written);
      return 1;
    }
  }
  seen.Close();
  seenFile.Release();
  if (!Settle(folder, judged, judgedCount, summary)) status = 1;
  if (status == 0 && judgedCount == mailbox.end() - mailbox.begin()) {
    const int error = mailbox.Finish();
    if (error != 0) {
      PrintFault(settings.receive, "a list read cannot be removed", error);
      status = 1;
    }
  }
  return status;
}
