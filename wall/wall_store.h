#pragma once

#include <cerrno>

#include "files/log_line.h"
#include "wall/wall_list.h"

/// How long a save waits for the lock with no other node's save completing.
constexpr int kSaveLockTimeoutMilliseconds = 5000;

/// The error of a change that declined under the store's lock (Admitted):
/// nothing was stored, and nothing went wrong.
inline constexpr int kChangeDeclined = ECANCELED;

/// What a change to the stored wall did.
struct SaveResult {
  int error = 0;  ///< 0: the store holds the new wall; else the errno of the fault
  /// The errno of a log that could not take the change's lines, or 0; the
  /// change stands all the same.
  int logError = 0;
};

/// One change to the stored wall, made from the wall as it stands under the
/// store's lock.
class WallChange {
 public:
  /// Turns `list`, the wall as stored now, into the new wall, and adds the
  /// log's lines for the change to `log`; `now` is the time of the change,
  /// in seconds since 1970.
  virtual void Apply(WallList& list, long long now, LogBatch& log) = 0;

  /// Asked under the store's lock before Apply, with `stored` the wall as
  /// stored now and `folderFd` the folder its log lies in (-1: none, as for
  /// a wall in memory): false declines the change, which then stores
  /// nothing and fails with kChangeDeclined. Every change goes on by
  /// default.
  virtual bool Admitted(int folderFd, const WallList& stored, long long now) {
    (void)folderFd, (void)stored, (void)now;
    return true;
  }

  /// Asked under the store's lock once the new wall has taken the settings
  /// file's name, before the release syncs `folderFd`, the folder it stands
  /// in after links: a file made there goes onto the disk with the wall, by
  /// the same sync. Its fault is the change's own to keep; the wall stands.
  /// Not asked when the wall could not be stored.
  virtual void Stored(int folderFd) { (void)folderFd; }

  /// True for a change that only adds log lines: Apply leaves the wall as it
  /// stands, and the store replaces nothing (nor syncs a folder for it).
  virtual bool OnlyLogs() const { return false; }

  /// True for a change that must not wait on another node's save: one try
  /// at the store's lock, which fails with EWOULDBLOCK when it is held.
  virtual bool TriesTheLockOnce() const { return false; }

 protected:
  ~WallChange() = default;
};

/// A limit on who may add a line, asked again under the store's lock, so
/// that two runs of one author that began at once do not both add one.
class AddLimit {
 public:
  /// True when `user` may not add a line at `now`, by the log in folder
  /// `folderFd` as it stands (-1: none, which holds nobody back).
  virtual bool HoldsBack(int folderFd, const char* user, long long now) const = 0;

 protected:
  ~AddLimit() = default;
};

/// Who adds a line, as the log records it.
struct LineAuthor {
  long long node = -1;         ///< the board's node; -1: none named
  const char* user = nullptr;  ///< the board user; null or empty: none named
  const AddLimit* limit = nullptr;  ///< asked under the lock; null: none
};

/// Where the wall is kept between runs. Every change to it goes through
/// Change; abstract so that the wall's logic can be tested on a wall in
/// memory.
class WallStore {
 public:
  /// Makes `change` on the wall as stored now (another node may have changed
  /// it since this run read it), stores the new wall and records the
  /// change's log lines, in the order of the changes. Not stored on a fault
  /// before the log: the stored wall and the log are then as they were.
  virtual SaveResult Change(WallChange& change) = 0;

  /// Reads the wall as stored now into `state`, without waiting for a
  /// change under way. Returns 0, or the errno of the fault.
  virtual int Read(WallState& state) = 0;

  /// Adds a caller's line, `entry` by `author`, through Change: by default
  /// as AddEntry does; a store may give the line its place by other rules,
  /// and pass it on.
  virtual SaveResult Add(const WallEntry& entry, const LineAuthor& author);

 protected:
  ~WallStore() = default;
};

/// A new line: the wall as stored rolled (entries 2 to 12 move up one place,
/// the oldest goes, `entry` becomes entry 12), and an "add" line for
/// `author` in the log. Both must outlive the change.
class AddEntry final : public WallChange {
 public:
  AddEntry(const WallEntry& entry, const LineAuthor& author)
      : entry_(entry), author_(author) {}
  /// Rolls `list` and logs the line, as the class says.
  void Apply(WallList& list, long long now, LogBatch& log) override;
  /// False when the author's limit holds them back by the log as it stands.
  bool Admitted(int folderFd, const WallList& stored, long long now) override;

 private:
  const WallEntry& entry_;
  const LineAuthor& author_;
};

/// The log line of `kind` at `now` for `entry`: its handle and text, cleaned
/// as typed text is and cut to the log's limits; no node or user yet.
LogLine EntryLogLine(LogLine::Kind kind, long long now, const WallEntry& entry);

/// The wall in the settings file in a folder, and the log beside it. A change
/// takes the settings file's lock, reads the file as it is now, replaces it
/// crash-safely and appends the change's lines to the log, still under the
/// lock so that the log keeps the order of the saves; through a link, the
/// file the link leads to and the log beside that. The folder a change
/// leaves to sync is synced as the lock is released, with the settings
/// file's own in one sync where they are one. A change fails when the
/// door may not write the file, it is no regular file or has a second name,
/// or no save completes for the lock's timeout while it waits. A change that
/// only logs appends its lines under the lock and leaves the file as it is.
/// The store keeps nothing between changes: each works in buffers of its own.
class FolderWallStore final : public WallStore {
 public:
  /// The store in `folder`, which must outlive it.
  constexpr explicit FolderWallStore(
      const char* folder,
      int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds)
      : folder_(folder), lockTimeout_(lockTimeoutMilliseconds) {}

  /// Changes the settings file and the log as the class says.
  SaveResult Change(WallChange& change) override;
  /// Reads the settings file (through links) without its lock.
  int Read(WallState& state) override;

  /// Opens for reading the log beside the settings file, after links; -1
  /// when there is none. Never waits for a change under way.
  int OpenLogToRead() const;

 private:
  const char* folder_;
  int lockTimeout_;
};
