#pragma once

#include "wall/wall_store.h"

/// The wall of a board whose folder holds QUIPWALL.FTN, around the store
/// that keeps it: every change goes through the inner store, under its lock
/// and through its crash-safe replace. A caller's line takes its place by
/// the network's order (its saved time and its new MSGID) and waits to be
/// posted as a post file beside the wall, made under the state's lock before
/// the wall is replaced, one folder sync for both (the state itself is
/// replaced only to take in post files others left); the post is made by
/// PostWaiting, once the caller has seen the closing screen. The settings
/// file is read only when a line is added, never before the question.
/// Without it the plain add; with a wrong one the plain add too and one
/// line on stderr. Nothing of the network can fail the add: a post the Send
/// folder cannot take waits in the state for the next run or import. Other
/// changes (a sysop's removal) pass through.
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

  /// Posts every line waiting in the network's state, once a line was added
  /// here under a right settings file (else nothing), waiting at most about
  /// `lockMilliseconds` for the state's lock. A fault is one line on stderr;
  /// the lines then wait for the next run or import.
  void PostWaiting(int lockMilliseconds);

 private:
  WallStore& inner_;
  const char* folder_;
  bool posting_ = false;  // an add here may have left lines to post
};

/// Takes the post of MSGID serial `serial` out of the state in `folder`,
/// for a line whose save failed; returns 0 or the errno of the fault.
int TakeBackPost(const char* folder, unsigned long serial);
