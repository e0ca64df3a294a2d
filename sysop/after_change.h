#pragma once

#include "wall/wall_main.h"

/// What follows a change to the wall in `store`, for the sysop: a log that
/// could not take the change (`logError`, an errno, or 0) is named on
/// stderr, and the export in `webFolder`, when one is given, is refreshed;
/// an export that fails is named on stderr too. Neither undoes the change.
void AfterChange(FolderWallStore& store, int logError, const char* webFolder);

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
