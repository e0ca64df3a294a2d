#include "net/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/locked_file.h"
#include "files/print_fault.h"
#include "net/import_judge.h"
#include "net/net_files.h"
#include "net/outbound.h"
#include "net/posting.h"
#include "wall/settings_table.h"
#include "wall/wall_store.h"

namespace {

// The import's lines onto the wall, by the network's order, under the
// state's lock inside the wall's.
class ImportChange final : public WallChange {
 public:
  ImportChange(const char* folder, const Candidates& candidates)
      : folder_(folder), candidates_(candidates) {}

  void Apply(WallList& list, long long now, LogBatch& log) override {
    added_ = onWall_ = older_ = 0;
    static NetState state;
    LockedFile file;
    error_ = LockNetState(folder_, file, state);
    if (error_ != 0) {
      return;  // the wall as it stands: nothing taken, nothing lost
    }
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
  const Candidates& candidates_;
  int added_ = 0, onWall_ = 0, older_ = 0, error_ = 0;
};

// The file's name after its last '/'.
const char* Base(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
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
int MoveToBad(const char* folder, const std::string& path, std::string& to) {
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
    to = std::string(kBadFolderName) + "/" + name;
    error = rename(path.c_str(), (std::string(bad) + "/" + name).c_str()) == 0
                ? 0
                : errno;
    if (error == EXDEV) {
      error = CopyInto(path.c_str(), dir, name);
      if (error == 0 && unlink(path.c_str()) != 0) error = errno;
    }
  }
  if (error == 0) fsync(dir);
  close(dir);
  return error;
}

struct Judged {
  MailFile file;
  PacketResult result;
};

// Does with each packet what its verdict and its list say, once what it
// held is on the disk. Returns false when one could not be.
bool Settle(const char* folder, const std::vector<Judged>& judged,
            ImportSummary& summary) {
  bool ok = true;
  for (const Judged& j : judged) {
    const char* path = j.file.path.c_str();
    const PacketVerdict verdict = j.result.verdict;
    if (verdict == PacketVerdict::kNotForUs ||
        verdict == PacketVerdict::kReadError) {
      continue;
    }
    if (verdict == PacketVerdict::kBad || verdict == PacketVerdict::kDamaged) {
      std::string to;
      const int error = MoveToBad(folder, j.file.path, to);
      ++summary.bad;
      if (error != 0) {
        PrintFault(path, (j.result.reason + "; not moved").c_str(), error);
        ok = false;
      } else {
        PrintFault(path, (j.result.reason + "; moved to " + to).c_str(), 0);
      }
      continue;
    }
    int error = 0;
    if (j.file.after == AfterReading::kDelete && unlink(path) != 0) {
      error = errno;
    } else if (j.file.after == AfterReading::kTruncate &&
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

}  // namespace

std::string FormatImportSummary(const ImportSummary& s) {
  char line[256];
  std::snprintf(line, sizeof line,
                "quipwall: import: %d packets read, %d lines added, %d seen "
                "before, %d refused, %d bad%s%s%s\n",
                s.packets, s.added, s.seen, s.refused, s.bad,
                s.older > 0 ? "; older than the wall: " : "",
                s.older > 0 ? std::to_string(s.older).c_str() : "",
                s.busy ? "; the mailer holds the wall's address: its mail "
                         "waits for the next run"
                       : "");
  return line;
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
  const int sendError = SendPendingPosts(folder, settings, now);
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
  std::vector<char> bytes;
  int error = ReadLocked(seenFile, kSeenFileLimit, bytes);
  if (error == 0 &&
      !seen.Load(reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size())) {
    error = EINVAL;
  }
  if (error != 0) {
    PrintFault(kSeenFileName, "cannot be read as a store of seen messages",
               error);
    return 1;
  }

  char receive[PATH_MAX];
  error = PathIn(folder, settings.receive, receive);
  if (error != 0) {
    PrintFault(settings.receive, "cannot be opened", error);
    return 1;
  }
  Mailbox mailbox;
  std::vector<std::string> refusedLines;
  const int openError =
      mailbox.Open(receive, settings.address, settings.uplink, refusedLines);
  for (const std::string& line : refusedLines) {
    PrintFault(line.c_str(), "names a file outside Receive: not taken", 0);
  }
  if (openError != 0) {
    PrintFault(settings.receive, "cannot be read", openError);
    return 1;
  }
  summary.busy = mailbox.busy();

  static Candidates candidates;
  candidates = Candidates{};
  std::vector<Judged> judged;
  for (const MailFile& file : mailbox.files()) {
    Judged j{file, JudgePacket(file.path.c_str(), settings, now, seen,
                               candidates, summary)};
    if (j.result.verdict == PacketVerdict::kReadError) {
      PrintFault(
          file.path.c_str(),
          ("cannot be read (" + j.result.reason + "); left for the next time")
              .c_str(),
          0);
      status = 1;
    } else if (j.result.verdict != PacketVerdict::kNotForUs) {
      ++summary.packets;
    }
    judged.push_back(std::move(j));
  }

  // The lines onto the wall, then what was seen, then the packets gone:
  // a crash between leaves the packets to read again, and what is on the
  // wall or seen is not taken twice.
  if (candidates.count() > 0) {
    ImportChange change(folder, candidates);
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
  if (!judged.empty()) {
    const std::vector<unsigned char> kept = seen.Bytes(now);
    const int written = seenFile.Replace(
        reinterpret_cast<const char*>(kept.data()), kept.size());
    if (written != 0) {
      PrintFault(kSeenFileName, "cannot be written", written);
      return 1;
    }
  }
  seenFile.Release();
  if (!Settle(folder, judged, summary)) status = 1;
  if (status == 0) {
    const int error = mailbox.Finish();
    if (error != 0) {
      PrintFault(settings.receive, "a list read cannot be removed", error);
      status = 1;
    }
  }
  return status;
}
