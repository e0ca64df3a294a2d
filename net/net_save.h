#pragma once

#include "wall/wall_main.h"

/// The door's save on a board whose folder holds QUIPWALL.FTN: the caller's
/// line takes its place on the wall by the network's order (its saved time
/// and its new MSGID), and is posted. The file is read only when the line
/// is saved, never before the question. Without the file, the plain save;
/// with a wrong one, the plain save too and one line on stderr. Nothing of
/// the network can fail the save: a post the Send folder cannot take now
/// waits in the network's state for the next save or import.
class NetLineSaver final : public LineSaver {
 public:
  /// Saves `entry` to the wall in `folder`, as above.
  SaveReport Save(const char* folder, const WallEntry& entry,
                  const LineAuthor& author) override;
};

/// Takes the post of MSGID serial `serial` out of the state in `folder`,
/// for a line whose save failed; returns 0 or the errno of the fault.
int TakeBackPost(const char* folder, unsigned long serial);
