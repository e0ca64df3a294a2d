#pragma once

#include "files/log_line.h"
#include "wall/wall_list.h"

/// Where a line of this board stands on the network, for --list.
struct PostStatus {
  enum State : unsigned char {
    kNone,     ///< no post known: the wall is on no network, the line is
               ///< another board's, or older than what the state keeps
    kWaiting,  ///< recorded or queued, not yet written into Send
    kSent,     ///< written into Send, at `sent` (0: when is not known)
  };
  State state = kNone;
  long long sent = 0;  ///< UTC
};

/// What the log knows of one row of the wall.
struct RowRecord {
  bool known = false;
  LogLine added;  ///< the "add" line of the row's line, when known
  PostStatus post;  ///< its post, where --list looked
};

/// Tells which log line added each row of a wall, from the log's lines fed
/// newest first. The log's "add" lines stand in the order of the wall's
/// saves, so the newest one not taken back by a later "remove" of the same
/// handle and text added the lowest row not yet matched, and so on up. A
/// "remove" that names its copy (its time and user) takes back that copy
/// alone, so lines alike keep their own times and users.
/// Matching stops at the first line that does not fit (the wall was edited
/// by hand, or is older than the log), or once every row that is not empty
/// has its line: a few lines from the end of even a huge log. A line from
/// the network stands where its posted time put it: it is matched with
/// whichever row still unknown holds it, and passed over when none does.
class RowMatcher {
 public:
  /// Starts matching the rows of `list`, which must outlive the matcher.
  explicit RowMatcher(const WallList& list);

  /// Takes the next older log line. False once no older line can change
  /// what is known.
  bool Feed(const LogLine& line);

  /// What is known of row `n` (1 to 12) so far.
  const RowRecord& Row(int n) const { return rows_[n - 1]; }

  /// True when every row that is not empty has its line.
  bool complete() const { return next_ == 0; }

 private:
  // A removal still looking for the line it took back.
  struct Removal {
    char handle[LogLine::kFieldLimit + 1];
    char text[LogLine::kFieldLimit + 1];
    long long copyTime;  // -1: the copy is not named
    char copyUser[LogLine::kUserLimit + 1];
  };
  static constexpr int kMaxRemovals = 24;

  void MoveUp();
  bool TakeBack(const LogLine& line, bool named);

  const WallList& list_;
  RowRecord rows_[kWallSize];
  // The row to match next, 0 when none is left; MoveUp finds the first.
  int next_ = kWallSize + 1;
  bool stopped_ = false;
  Removal removals_[kMaxRemovals];
  int removalCount_ = 0;
};
