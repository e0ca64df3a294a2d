#include "sysop/log_match.h"

#include <cstring>

#include "sysop/wall_rows.h"

namespace {

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

RowMatcher::RowMatcher(const WallList& list) : list_(list) { MoveUp(); }

void RowMatcher::MoveUp() {
  do {
    --next_;
  } while (next_ > 0 &&
           (IsEmptyRow(list_.Entry(next_)) || rows_[next_ - 1].known));
}

// Takes back a removal of `line`: one that names it as its copy when
// `named`, else one that names no copy.
bool RowMatcher::TakeBack(const LogLine& line, bool named) {
  for (int i = 0; i < removalCount_; ++i) {
    const Removal& removal = removals_[i];
    if (!Same(removal.handle, line.handle) || !Same(removal.text, line.text)) {
      continue;
    }
    const bool names = removal.copyTime == line.time &&
                       Same(removal.copyUser, line.user);
    if (named ? names : removal.copyTime < 0) {
      removals_[i] = removals_[--removalCount_];
      return true;
    }
  }
  return false;
}

bool RowMatcher::Feed(const LogLine& line) {
  if (stopped_ || complete()) return false;
  // Neither changed the wall.
  if (line.kind == LogLine::kSeen || line.kind == LogLine::kBad) return true;
  if (line.kind == LogLine::kRemove) {
    if (removalCount_ == kMaxRemovals) {
      stopped_ = true;  // more removals than kept track of: no telling
      return false;
    }
    Removal& removal = removals_[removalCount_++];
    std::memcpy(removal.handle, line.handle, sizeof removal.handle);
    std::memcpy(removal.text, line.text, sizeof removal.text);
    removal.copyTime = line.copyTime;
    std::memcpy(removal.copyUser, line.copyUser, sizeof removal.copyUser);
    return true;
  }
  if (TakeBack(line, true)) return true;
  // A row of the same line comes next: lines alike are told apart by
  // nothing else, and so the rows still line up with the log's lines.
  const WallEntry& row = list_.Entry(next_);
  if (Same(row.name, line.handle) && Same(row.text, line.text)) {
    rows_[next_ - 1].known = true;
    rows_[next_ - 1].added = line;
    MoveUp();
    return !complete();
  }
  if (TakeBack(line, false)) return true;
  if (line.kind == LogLine::kNet) {
    // A line from the network stands where its posted time puts it, not
    // where the log's order would: the lowest row not yet known that holds
    // it. One on no such row has been pushed off the wall since.
    for (int n = next_ - 1; n >= 1; --n) {
      const WallEntry& other = list_.Entry(n);
      if (!rows_[n - 1].known && Same(other.name, line.handle) &&
          Same(other.text, line.text)) {
        rows_[n - 1].known = true;
        rows_[n - 1].added = line;
        break;
      }
    }
    return true;
  }
  stopped_ = true;
  return false;
}
