#pragma once

#include "wall/wall_store.h"

/// The wall around the store that keeps it, for a board that may be on the
/// network: a caller's line is saved as without it, and when QUIPWALL.FTN
/// stands beside the settings file (after links) the save also records the
/// line to post (net/post_record.h), under the same lock and covered by the
/// same folder sync. The settings file is only looked for, at the save,
/// never read: the import reads it, and posts what was recorded once it is
/// right. The door reads and writes nothing else of the network. A record
/// that cannot be made leaves the line saved and not posted, with one line
/// on stderr naming the file and the reason. Other changes pass through.
class PostRecordingStore final : public WallStore {
 public:
  /// Around `inner`, which must outlive it.
  constexpr explicit PostRecordingStore(WallStore& inner) : inner_(inner) {}

  /// The inner store's change.
  SaveResult Change(WallChange& change) override {
    return inner_.Change(change);
  }
  /// The inner store's read.
  int Read(WallState& state) override { return inner_.Read(state); }
  /// Adds the caller's line as the class says.
  SaveResult Add(const WallEntry& entry, const LineAuthor& author) override;

 private:
  WallStore& inner_;
};
