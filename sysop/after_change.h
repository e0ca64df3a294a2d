#pragma once

#include "wall/wall_main.h"

/// What follows a change to the wall in `store`, for the sysop: a log that
/// could not take the change (`logError`, an errno, or 0) is named on
/// stderr, and the export in `webFolder`, when one is given, is refreshed;
/// an export that fails is named on stderr too. Neither undoes the change.
void AfterChange(FolderWallStore& store, int logError, const char* webFolder);

/// The folder's store as the door saves a caller's line through it: a save
/// that fails is named on stderr (which boards log) with its reason, as a
/// caller's line not saved; the caller is told by the wall.
class ReportedSaves final : public WallStore {
 public:
  /// Saves into `store`, which must outlive it.
  constexpr explicit ReportedSaves(WallStore& store) : store_(store) {}
  /// Makes the change in the store; a fault is named as the class says.
  SaveResult Change(WallChange& change) override;
  /// Adds the line through the store; a fault is named as the class says.
  SaveResult Add(const WallEntry& entry, const LineAuthor& author) override;
  /// Reads the store's wall.
  int Read(WallState& state) override { return store_.Read(state); }

 private:
  WallStore& store_;
};

/// The door's part of that after each line a caller saves.
class AfterSave final : public SaveListener {
 public:
  /// For the wall in `store`, and the export in `webFolder` (or none).
  AfterSave(FolderWallStore& store, const char* webFolder)
      : store_(store), webFolder_(webFolder) {}
  /// Does AfterChange.
  void Saved(int logError) override {
    AfterChange(store_, logError, webFolder_);
  }

 private:
  FolderWallStore& store_;
  const char* webFolder_;
};
