#pragma once

#include <sys/stat.h>

#include "files/log_line.h"
#include "net/bad_folder.h"
#include "net/import_judge.h"
#include "net/import_queue.h"
#include "net/import_summary.h"
#include "net/net_settings.h"
#include "net/outbound.h"
#include "net/post_record.h"
#include "net/seen_store.h"
#include "net/state_file.h"
#include "wall/wall_store.h"

/// How long an import waits for another one to end, with none completing;
/// and how long a start waits for the import queued ahead of it to begin.
inline constexpr int kImportLockMilliseconds = 10 * 60 * 1000;

/// `quipwall --import`, the one run that speaks to the network, with all
/// its tables: about 62 MB, most of them the seen store's, of which a run
/// touches what its mail fills, so an object lives in static storage, never
/// on the stack.
class NetImport {
 public:
  /// Imports for the wall in `folder` (whose QUIPWALL.FTN says where the
  /// mail is) through `store`, at `now` (UTC), holding the network's lock
  /// (QUIPWALL.NET's) from start to end, so imports take turns (a start
  /// that finds one import running and another queued behind it waits only
  /// until that one runs, then returns 0 with `summary.queued` set: that run
  /// takes in all this one would have): takes in
  /// the callers' records (each queued in the state, stored, before its
  /// file goes) and writes their posts into Send; reads and judges the
  /// packets the tosser left (another area: skipped; seen before or the
  /// wall's own: counted; refused: counted); under the wall's lock takes in
  /// the records made meanwhile and enters the newest lines by the
  /// network's order; stores the state, then what was seen, then removes
  /// each packet as its list says, or sets it aside (SetAside) with one
  /// line on stderr and one in the log naming why, and posts what is left.
  /// A packet not for the wall's address, or still being written, is left
  /// alone. Returns 0 when all there was was read and sent, or another
  /// board's bad packet only set aside; 1 when something needs the sysop
  /// (each fault one line on stderr); the counts go into `summary`.
  int Run(WallStore& store, const char* folder, long long now,
          ImportSummary& summary);

 private:
  friend class ImportChange;

  int Start(long long now);
  int TakeRecords(long long now);
  int Post(long long now, ImportSummary& summary);
  int Judge(long long now, ImportSummary& summary);
  int Enter(WallStore& store, long long now, ImportSummary& summary);
  int Settle(long long now, ImportSummary& summary);
  void Finish();

  // One packet and what became of it.
  struct Judged {
    const MailFile* file;
    PacketResult result;
  };
  int SetAsideBad(const Judged& j, long long now, LogBatch& log,
                  ImportSummary& summary);
  void LogSetAside(LogBatch& log);
  void SeenFault(int error, const char* what) const;

  const char* folder_ = ".";
  NetSettings settings_;
  ImportQueue queue_;
  bool covered_ = false;  // the run queued ahead takes this start's work
  NetStateFile stateFile_;
  NetState state_;
  int wallFolder_ = -1;  // where the records lie: the settings file's own
  PostRecords records_;
  bool taken_[kPostRecordLimit];
  SeenStore seen_;
  Mailbox mailbox_;
  PacketJudge judge_;
  Judged judged_[kMailFileLimit];
  int judgedCount_ = 0;
  bool recordsTaken_ = false;  // the wall's change found records to take in
  bool damaged_ = false;       // the state was damaged: lines passed over
  bool left_ = false;          // a packet left for a later run: lists stay
  struct stat wallLike_ {};    // the settings file: its owner, group, mode
};
