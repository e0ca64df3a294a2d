/*
 * Adds a line to the wall: Add wraps it in an AddEntry for Change, which asks Admitted, then has
 * Apply roll the list and log the line.
 */
#include "wall/wall_store.h"

#include <cstring>

#include "text/printable.h"

LogLine EntryLogLine(LogLine::Kind kind, long long now, const WallEntry& entry) {
  LogLine line;
  line.time = now;
  line.kind = kind;
  CopyPrintable(entry.name, std::strlen(entry.name), line.handle,
                sizeof line.handle);
  CopyPrintable(entry.text, std::strlen(entry.text), line.text,
                sizeof line.text);
  return line;
}

void AddEntry::Apply(WallList& list, long long now, LogBatch& log) {
  // Going upwards copies each entry before it is overwritten (2 to 1, then 3 to 2); downwards,
  // entry 12 would fill every place.
  for (int n = 1; n < kWallSize; ++n) list.Entry(n) = list.Entry(n + 1);
  list.Entry(kWallSize) = entry_;
  LogLine line = EntryLogLine(LogLine::kAdd, now, entry_);
  line.node = author_.node;
  // strlen may not take null.
  const char* user = author_.user != nullptr ? author_.user : "";
  CopyPrintable(user, std::strlen(user), line.user, sizeof line.user);
  log.Add(line);
}

bool AddEntry::Admitted(int folderFd, const WallList&, long long now) {
  const char* user = author_.user;
  // Without a name the limit is not asked, so HoldsBack gets a non-empty user here.
  if (author_.limit == nullptr || user == nullptr || user[0] == '\0') return true;
  return !author_.limit->HoldsBack(folderFd, user, now);
}

SaveResult WallStore::Add(const WallEntry& entry, const LineAuthor& author) {
  AddEntry change(entry, author);
  return Change(change);
}
