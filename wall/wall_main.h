#pragma once

#include "host/host_services.h"
#include "wall/settings_file.h"

/// The screen file the wall is drawn over, in the board's folder.
inline constexpr const char* kScreenFileName = "QUIPWALL.ANS";

/// Told after a caller's line is saved, once the settings file's lock is
/// released: for what the board's sysop wants done beyond the wall.
class SaveListener {
 public:
  /// `logError` is the errno of a log that could not take the line, which
  /// is saved all the same, or 0.
  virtual void Saved(int logError) = 0;

 protected:
  ~SaveListener() = default;
};

/// Saves a caller's line in the door's place, for what a board adds to a
/// save (a network's order and posting); it goes through ChangeWall all
/// the same.
class LineSaver {
 public:
  /// Saves `entry`, added by `author`, to the wall in `folder`.
  virtual SaveReport Save(const char* folder, const WallEntry& entry,
                          const LineAuthor& author) = 0;

 protected:
  ~LineSaver() = default;
};

/// The caller as the board names them, and what the sysop asked of the run.
struct WallCaller {
  LineAuthor author;  ///< who adds a line, for the log
  /// Above 0: the caller added a line too lately to add another, and may in
  /// that many minutes; they are told so in place of the question.
  int minutesToWait = 0;
  SaveListener* listener = nullptr;  ///< told of a saved line; may be null
  LineSaver* saver = nullptr;  ///< saves the line; null: SaveWall does
};

/// One caller's run: loads the wall, draws it over the screen file, asks
/// whether to add a line, takes and saves it on a yes, and ends through the
/// closing screen. `folder` holds the settings file that the save rewrites.
/// Never returns.
[[noreturn]] void WallMain(HostServices& host, Timer& timer, const char* folder,
                           const WallCaller& caller = {});
