#pragma once

#include "wall/wall_store.h"

/// The wall of a board whose folder holds QUIPWALL.FTN, around the store
/// that keeps it: every change goes through the inner store, under its lock
/// and through its crash-safe replace. A caller's line takes its place by
/// the network's order (its saved time and its new MSGID) and is posted.
/// The settings file is read only when a line is added, never before the
/// question. Without it the plain add; with a wrong one the plain add too
/// and one line on stderr. Nothing of the network can fail the add: a post
/// the Send folder cannot take now waits in the network's state for the
/// next add or import. Other changes (a sysop's removal) pass through.
class NetWallStore final : public WallStore {
 public:
  /// Around `inner`, the wall in `folder`; both must outlive it.
  constexpr NetWallStore(WallStore& inner, const char* folder)
      : inner_(inner), folder_(folder) {}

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
  const char* folder_;
};

/// Takes the post of MSGID serial `serial` out of the state in `folder`,
/// for a line whose save failed; returns 0 or the errno of the fault.
int TakeBackPost(const char* folder, unsigned long serial);
