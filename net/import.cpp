#include "net/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/locked_file.h"
#include "files/print_fault.h"
#include "files/shown_name.h"
#include "files/wall_log.h"
#include "net/post_packet.h"
#include "net/record_intake.h"
#include "wall/settings_table.h"

namespace {

void ToStderr(void*, const char* line) { PrintFault(line, nullptr, 0); }

static_assert(sizeof(PacketResult::reason) == sizeof(LogLine::reason),
              "a reason fits the log whole");

// Writes a fault's reason and what followed from it into `out`.
template <std::size_t N>
const char* Because(char (&out)[N], const char* reason, const char* then,
                    const char* more = "") {
  std::snprintf(out, N, "%s%s%s", reason, then, more);
  return out;
}

}  // namespace

// The import's lines onto the wall by the network's order, under the
// wall's lock: the records of the callers who saved while the packets were
// judged are taken in first, so their lines rank as the newest; the new
// ranks are the state's once the wall is stored.
class ImportChange final : public WallChange {
 public:
  ImportChange(NetImport& import, long long now) : import_(import), now_(now) {}

  bool Admitted(int folderFd, const WallList&, long long) override {
    error_ = import_.records_.Read(folderFd);
    if (error_ != 0) return false;  // their lines would lose their place
    queued_ += TakeRecordsIn(import_.records_, import_.settings_.address,
                             now_, import_.state_, import_.taken_);
    return true;
  }

  void Apply(WallList& list, long long now, LogBatch& log) override {
    added_ = onWall_ = older_ = 0;
    RankedLine rows[kWallSize];
    RankRows(list, import_.state_.rows, import_.state_.rowCount, rows);
    LogLine lines[kWallSize];
    int entered = 0;
    for (const Candidate& c : import_.judge_.candidates()) {
      if (RowOf(rows, c.line.seenId) >= 0) {
        ++onWall_;
        continue;
      }
      // The line itself, put on the wall by an import that stopped before
      // it stored its ranks: it takes its rank back.
      const int unranked = UnrankedRowOf(rows, c.line.entry);
      if (unranked >= 0) {
        rows[unranked] = c.line;
        ++onWall_;
        continue;
      }
      if (!Enter(rows, c.line)) {
        ++older_;
        continue;
      }
      LogLine& line = lines[entered++];
      line = EntryLogLine(LogLine::kNet, now, c.line.entry);
      std::memcpy(line.origin, c.origin, sizeof line.origin);
      line.posted = c.line.time;
    }
    rankCount_ = StoreRows(rows, list, ranks_);
    // A line pushed off again by a newer one of the same import is logged
    // all the same: it was on the wall for this change.
    for (int i = 0; i < entered; ++i) log.Add(lines[i]);
    added_ = entered;
  }

  void Stored(int) override {
    NetState& state = import_.state_;
    for (int i = 0; i < rankCount_; ++i) state.rows[i] = ranks_[i];
    state.rowCount = rankCount_;
  }

  int added() const { return added_; }
  int onWall() const { return onWall_; }
  int older() const { return older_; }
  int error() const { return error_; }
  int queued() const { return queued_; }

 private:
  NetImport& import_;
  long long now_;
  RankedLine ranks_[kWallSize];
  int rankCount_ = 0;
  int added_ = 0, onWall_ = 0, older_ = 0, error_ = 0;
  int queued_ = 0;  // records taken in under the lock, over every start
};

void FormatImportSummary(const ImportSummary& s,
                         char (&line)[kImportSummaryLimit]) {
  char older[48] = "";
  if (s.older > 0) {
    std::snprintf(older, sizeof older, "; older than the wall: %d", s.older);
  }
  std::snprintf(line, sizeof line,
                "quipwall: import: %d lines posted, %d packets read, %d lines "
                "added, %d seen before, %d refused, %d bad%s%s%s%s\n",
                s.posted, s.packets, s.added, s.seen, s.refused, s.bad,
                s.queued ? "; one import is queued already, and takes in all "
                           "there is"
                         : "",
                older,
                s.busy ? "; the mailer holds the wall's address: its mail "
                         "waits for the next run"
                       : "",
                s.more ? "; more mail than one run takes: the rest waits for "
                         "the next run"
                       : "");
}

int NetImport::Start(long long now) {
  // Starts that pile up while one import runs leave one more run: the
  // first holds the place in the queue until the network's lock is its
  // own, and those finding the place taken wait only for that run to begin.
  bool next = false;
  int error = queue_.Join(folder_, next);
  if (error == 0 && !next) {
    error = queue_.WaitForTheRunAhead(kImportLockMilliseconds);
    covered_ = error == 0;
  }
  if (error != 0) {
    PrintFault(kImportQueueFileName, "cannot be locked", error);
    return error;
  }
  if (covered_) return 0;
  error = stateFile_.Lock(folder_, kImportLockMilliseconds);
  queue_.Leave();
  if (error != 0) {
    PrintFault(kNetStateFileName, "cannot be locked", error);
    return error;
  }
  StateDamage damage;
  error = stateFile_.Read(now, state_, damage);
  if (error == kStateDamaged) {
    char what[512];
    std::snprintf(what, sizeof what,
                  "damaged at line %d (%s): the import goes on without that "
                  "line and writes the file anew; the file as it was is in "
                  "%s, to mend a line left out and put it back while no "
                  "import runs",
                  damage.line, damage.what, kDamagedStateFileName);
    PrintFault(kNetStateFileName, what, 0);
    if (damage.copyError != 0) {
      PrintFault(kDamagedStateFileName, "cannot be written", damage.copyError);
    }
    damaged_ = true;
    error = stateFile_.Store(state_);
    if (error != 0) PrintFault(kNetStateFileName, "cannot be written", error);
  }
  if (error != 0) {
    if (damaged_) return error;
    PrintFault(kNetStateFileName, "cannot be read", error);
    return error;
  }
  char settings[PATH_MAX];
  error = JoinPath(settings, folder_, kSettingsFileName);
  if (error == 0) {
    wallFolder_ = OpenWallFolder(settings);
    if (wallFolder_ < 0) error = LastError();
  }
  // Whose the wall is, and its mode: what the import makes beside it gets
  // them, whoever runs it.
  if (error == 0 && stat(settings, &wallLike_) != 0) {
    wallLike_ = {};
    wallLike_.st_uid = geteuid();
    wallLike_.st_gid = getegid();
  }
  if (error != 0) {
    PrintFault(kSettingsFileName, "its folder cannot be opened", error);
  }
  return error;
}

int NetImport::TakeRecords(long long now) {
  int error = records_.Read(wallFolder_);
  if (error != 0) {
    PrintFault(kSettingsFileName,
               "the lines saved to post cannot be looked for beside it",
               error);
    return error;
  }
  const bool any = records_.count() > 0;
  // Queued and on the disk before the files go, so that no line is lost;
  // gone before any post leaves the state, so that none goes twice.
  if (TakeRecordsIn(records_, settings_.address, now, state_, taken_) > 0) {
    error = stateFile_.Store(state_);
    if (error != 0) {
      PrintFault(kNetStateFileName, "cannot be written", error);
      return error;
    }
  }
  if (any) error = RemoveTakenRecords(wallFolder_, records_, taken_);
  if (error != 0) {
    PrintFault(kPostRecordPrefix, "a line saved to post cannot be removed",
               error);
  }
  return error;
}

int NetImport::Post(long long now, ImportSummary& summary) {
  if (state_.postCount == 0) return 0;
  int sent = 0;
  const int error = SendQueuedPosts(folder_, settings_, now, state_, sent);
  summary.posted += sent;
  if (error != 0) {
    PrintFault(settings_.send, "lines still wait to be posted", error);
  }
  const int stored = sent > 0 ? stateFile_.Store(state_) : 0;
  if (stored != 0) PrintFault(kNetStateFileName, "cannot be written", stored);
  return error != 0 ? error : stored;
}

void NetImport::SeenFault(int error, const char* what) const {
  if (error != kSeenDamaged) {
    PrintFault(kSeenFileName, what, error);
    return;
  }
  // Named as damaged, where it is found so: at its open, or in a part read
  // later.
  char damage[160];
  std::snprintf(damage, sizeof damage,
                "damaged at byte %llu: no mail is read until it is moved "
                "aside (a new one then starts empty)",
                static_cast<unsigned long long>(seen_.damagedAt()));
  PrintFault(kSeenFileName, damage, 0);
}

int NetImport::Judge(long long now, ImportSummary& summary) {
  int error = seen_.Open(folder_, now);
  if (error != 0) {
    SeenFault(error, "cannot be read");
    return error;
  }
  char receive[PATH_MAX];
  error = PathIn(folder_, settings_.receive, receive);
  if (error == 0) {
    MailboxRules rules;
    rules.kind = settings_.receiveKind;
    rules.address = settings_.address;
    rules.uplink = settings_.uplink;
    rules.refused = [](void*, const char* subject, const char* what) {
      char shown[kShownNameSize];
      PrintFault(ShowName(subject, shown), what, 0);
    };
    // Another address's packets are left alone, and take no place in the
    // run: the wall's own are read whatever else lies in a plain folder.
    rules.leftAlone = [](void* context, const char* path) {
      return IsPacketForAnother(path, *static_cast<NetSettings*>(context));
    };
    rules.leftAloneContext = &settings_;
    error = mailbox_.Open(receive, rules);
  }
  if (error != 0) {
    char shown[kShownNameSize];
    PrintFault(ShowName(settings_.receive, shown), "cannot be read", error);
    return error;
  }
  summary.busy = mailbox_.busy();
  summary.more = mailbox_.more();
  int status = mailbox_.oddList() ? kNotARegularFile : 0;
  for (const MailFile& file : mailbox_) {
    // A packet is judged only while every message it can hold has room
    // among the ids; the rest wait for the next run, after this one's save.
    if (seen_.room() < kPacketMessageLimit) {
      summary.more = true;
      break;
    }
    Judged& j = judged_[judgedCount_++];
    j.file = &file;
    const int fault = judge_.Judge(file.path, settings_, state_, now, seen_,
                                   summary, j.result);
    if (fault != 0) {
      char shown[kShownNameSize];
      PrintFault(ShowName(file.path, shown),
                 "cannot be read; left for the next time", fault);
      j.file = nullptr;
      status = fault;
    } else if (j.result.verdict != PacketVerdict::kNotForUs) {
      ++summary.packets;
    }
  }
  return status;
}

int NetImport::Enter(WallStore& store, long long now, ImportSummary& summary) {
  ImportChange change(*this, now);
  const SaveResult result = store.Change(change);
  if (result.error != 0) {
    const int error =
        result.error == kChangeDeclined ? change.error() : result.error;
    PrintFault(kSettingsFileName, "the lines could not be put on the wall",
               error);
    return error;
  }
  summary.added = change.added();
  summary.seen += change.onWall();
  summary.older += change.older();
  summary.logError = result.logError;
  recordsTaken_ = change.queued() > 0 || records_.count() > 0;
  return 0;
}

int NetImport::SetAsideBad(const Judged& j, long long now, LogBatch& log,
                           ImportSummary& summary) {
  char to[PATH_MAX];
  char shown[kShownNameSize], shownTo[kShownNameSize];
  ShowName(j.file->path, shown);
  const int error = SetAside(folder_, j.file->path, wallLike_, to);
  ++summary.bad;
  char why[sizeof j.result.reason + kShownNameSize + 32];
  if (error != 0) {
    PrintFault(shown, Because(why, j.result.reason, "; not set aside"),
               error);
    return error;
  }
  ShowName(to, shownTo);
  PrintFault(shown, Because(why, j.result.reason, "; moved to ", shownTo), 0);
  // The log keeps why, for the sysop who finds it later.
  LogLine line;
  line.time = now;
  line.kind = LogLine::kBad;
  if (j.result.hasFrom) FormatFtnAddress(j.result.from, line.origin);
  // The end of a long name, where the file's own name is.
  const std::size_t length = std::strlen(shownTo);
  const std::size_t room = sizeof line.handle - 1;
  if (length <= room) {
    std::memcpy(line.handle, shownTo, length + 1);
  } else {
    std::memcpy(line.handle, "...", 3);
    std::memcpy(line.handle + 3, shownTo + length - (room - 3), room - 2);
  }
  std::memcpy(line.reason, j.result.reason, sizeof line.reason);
  if (!log.Add(line)) {
    LogSetAside(log);
    log.Add(line);
  }
  return 0;
}

void NetImport::LogSetAside(LogBatch& log) {
  if (log.length == 0) return;
  // Under the saves' lock, which keeps the log's lines whole and in order.
  char settings[PATH_MAX];
  LockedFile file;
  int error = JoinPath(settings, folder_, kSettingsFileName);
  if (error == 0) error = file.Acquire(settings, kSaveLockTimeoutMilliseconds);
  if (error == 0) {
    error = AppendToLog(file.FolderFd(), log.bytes, log.length, wallLike_);
  }
  if (error != 0) {
    PrintFault(kLogFileName, "cannot record the files set aside", error);
  }
  log.length = 0;
}

int NetImport::Settle(long long now, ImportSummary& summary) {
  int status = 0;
  static LogBatch log;
  log.length = 0;
  for (int i = 0; i < judgedCount_; ++i) {
    const Judged& j = judged_[i];
    if (j.file == nullptr) continue;
    const char* path = j.file->path;
    const PacketVerdict verdict = j.result.verdict;
    if (verdict == PacketVerdict::kNotForUs) continue;
    if (verdict == PacketVerdict::kGrowing) {
      // Its list stays, to name it to the next run.
      left_ = true;
      continue;
    }
    if (verdict == PacketVerdict::kBad || verdict == PacketVerdict::kDamaged) {
      // A file its list names with no prefix is to be left where it is (a
      // nodelist, say): not the wall's to set aside.
      if (j.file->after == AfterReading::kLeave) continue;
      const int error = SetAsideBad(j, now, log, summary);
      if (error != 0) status = error;
      // Another board's bad packet is that board's matter; what the board's
      // own tosser left unreadable is its sysop's.
      if (j.result.needsSysop) status = status != 0 ? status : EINVAL;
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
      char shown[kShownNameSize];
      PrintFault(ShowName(path, shown), "read, but cannot be removed", error);
      status = error;
    }
  }
  LogSetAside(log);
  return status;
}

void NetImport::Finish() {
  mailbox_.Close();
  seen_.Close();
  if (wallFolder_ >= 0) close(wallFolder_);
  wallFolder_ = -1;
  stateFile_.Release();
  queue_.Leave();
}

int NetImport::Run(WallStore& store, const char* folder, long long now,
                   ImportSummary& summary) {
  summary = ImportSummary{};
  folder_ = folder;
  judgedCount_ = 0;
  recordsTaken_ = damaged_ = covered_ = left_ = false;
  judge_.candidates().Clear();
  const int settings = ReadNetSettings(folder, settings_, ToStderr, nullptr);
  if (settings == ENOENT) {
    PrintFault(kNetSettingsFileName, "no such file: the wall is on no network",
               0);
  }
  if (settings != 0) return 1;
  // The locks go, and the busy flag, however the run ends.
  struct FinishOnReturn {
    NetImport& import;
    ~FinishOnReturn() { import.Finish(); }
  } finish{*this};

  if (Start(now) != 0) return 1;
  if (covered_) {
    summary.queued = true;
    return 0;
  }
  // The callers' lines first: posted however the mail goes.
  if (TakeRecords(now) != 0) return 1;
  const bool posted = Post(now, summary) == 0;
  int status = posted && !damaged_ ? 0 : 1;

  // The packets judged with no lock of the wall's held; their lines onto
  // the wall, then the state, then what was seen, then the packets gone:
  // a crash between leaves the packets to read again, and what is on the
  // wall or seen is not taken twice.
  const int judged = Judge(now, summary);
  if (judged != 0) {
    status = 1;
    if (judgedCount_ == 0) return 1;
  }
  if (judge_.candidates().count() > 0) {
    if (Enter(store, now, summary) != 0) return 1;
    if (const int error = stateFile_.Store(state_)) {
      PrintFault(kNetStateFileName, "cannot be written", error);
      return 1;
    }
  }
  if (judgedCount_ > 0) {
    if (const int error = seen_.Commit(now)) {
      SeenFault(error, "cannot be written");
      return 1;
    }
  }
  if (Settle(now, summary) != 0) status = 1;
  if (status == 0 && !left_ &&
      judgedCount_ == mailbox_.end() - mailbox_.begin()) {
    if (const int error = mailbox_.Finish()) {
      PrintFault(settings_.receive, "a list read cannot be removed", error);
      status = 1;
    }
  }
  // The records the wall's change took in, then their posts.
  if (recordsTaken_) {
    if (const int error = RemoveTakenRecords(wallFolder_, records_, taken_)) {
      PrintFault(kPostRecordPrefix, "a line saved to post cannot be removed",
                 error);
      return 1;
    }
    // Once is enough to say the inbound cannot take them.
    if (posted && Post(now, summary) != 0) status = 1;
  }
  return status;
}
