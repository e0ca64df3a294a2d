#pragma once

#include <dirent.h>
#include <limits.h>

#include <cstddef>

#include "wall/wall_list.h"

/// A caller's line waiting to be posted: an empty file beside the settings
/// file (after links) whose name carries the post, made by the save under
/// the wall's lock once the wall is stored, so that the wall's own folder
/// sync puts it on the disk; the import alone reads and removes it.
inline constexpr const char* kPostRecordPrefix = ".QUIPWALL.POST.";

/// Tells one record from every other, on every node and machine: when it
/// was made, to the nanosecond, and by which process. Records made under
/// one wall's lock order as the saves did. No initializers, as in
/// PostRecord: `RecordTag{}` is none.
struct RecordTag {
  long long time;    ///< seconds since 1970, UTC: the line's save time
  long nanoseconds;  ///< within that second, 0 to 999,999,999
  long pid;          ///< the saving process; 0: no record (a tag unset)

  friend bool operator==(const RecordTag&, const RecordTag&) = default;
};

/// True when `a` was made before `b`.
bool Before(const RecordTag& a, const RecordTag& b);

/// One record: its tag and the line. No initializers: a table of them is
/// touched only as far as it is filled (`PostRecord{}` is empty).
struct PostRecord {
  RecordTag tag;
  WallEntry entry;
};

/// Writes the file name of `record` into `name`. Returns 0, or ENAMETOOLONG
/// for a handle or text longer than a wall's row holds (no typed line is).
int FormatPostRecordName(const PostRecord& record, char (&name)[NAME_MAX + 1]);

/// Reads the record the file name `name` carries; false for any other name,
/// and for every name but the one FormatPostRecordName makes for it, so the
/// file read is the file removed.
bool ReadPostRecordName(const char* name, PostRecord& record);

/// Makes the record's file in the folder `folder`, not synced. Returns 0 or
/// the errno of the fault.
int MakePostRecord(int folder, const PostRecord& record);

/// Removes the record's file from `folder`. Returns 0 (a file gone already
/// included) or the errno of the fault.
int RemovePostRecord(int folder, const PostRecord& record);

/// The most records one import takes from the folder at a time.
inline constexpr int kPostRecordLimit = 1000;

/// The records of a folder, oldest first. About 180 KB: an object lives in
/// static storage or inside one that does.
class PostRecords {
 public:
  /// Reads the records in `folder` (straight from the system: opendir
  /// would take its buffer from the heap), the oldest kPostRecordLimit of
  /// them. Returns 0 or the errno of the fault.
  int Read(int folder);

  const PostRecord* begin() const { return records_; }
  const PostRecord* end() const { return records_ + count_; }
  int count() const { return count_; }
  const PostRecord& operator[](int i) const { return records_[i]; }
  /// True when the folder held more than were read.
  bool more() const { return more_; }

 private:
  void Keep(const PostRecord& record);

  PostRecord records_[kPostRecordLimit];
  int count_ = 0;
  bool more_ = false;
  alignas(dirent64) char chunk_[32768];  // the folder's entries as the system gives them
};
