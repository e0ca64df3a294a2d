#pragma once

#include "host/host_services.h"
#include "wall/wall_store.h"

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

/// The caller as the board names them, and what the sysop asked of the run.
struct WallCaller {
  LineAuthor author;  ///< who adds a line, for the log
  /// Above 0: the caller added a line too lately to add another, and may in
  /// that many minutes; they are told so in place of the question.
  int minutesToWait = 0;
  SaveListener* listener = nullptr;  ///< told of a saved line; may be null
};

/// One caller's run, and what it keeps for the whole run in fixed buffers.
/// Constant-initialised, so that one at namespace scope costs nothing at
/// start-up.
class WallMain {
 public:
  constexpr WallMain() = default;

  /// The run: loads the wall, draws it over the screen file, asks whether
  /// to add a line, takes and saves it on a yes through `store`, and ends
  /// through the closing screen. A run the host ends meanwhile returns at
  /// once: an answer or a line read as it ended counts for nothing, but a
  /// line whose last Enter was read is saved. Returns the run's status, 0.
  int Run(HostServices& host, Timer& timer, WallStore& store,
          const WallCaller& caller = {});

 private:
  // The wall moved up one row, the caller's line typed on the freed row,
  // saved, and the closing screen.
  void AddLine(HostServices& host, Timer& timer, WallStore& store,
               const WallCaller& caller);
  // In the question's place, when the flood limit holds: when the caller
  // may add a line again.
  void TellTheWait(HostServices& host, Timer& timer, int minutes);
  // Waits long enough for a short text to be read, however fast the
  // closing screen is set to run.
  void PauseToRead(Timer& timer) const;

  WallState state_{};
  WallEntry newEntry_{};
};
