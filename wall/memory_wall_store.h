#pragma once

// Test support: a wall store in memory, for the wall's unit tests.

#include <string>
#include <vector>

#include "files/log_line.h"
#include "wall/wall_store.h"

/// A store that keeps the wall in its members and the log lines it was
/// given as they were formatted and read back, in order.
class MemoryWallStore final : public WallStore {
 public:
  WallList list{};            ///< the wall as stored
  std::string pauseSetting;   ///< "Scrolldelay", as stored
  std::vector<LogLine> log;   ///< every line the changes added
  long long now = 0;          ///< the time a change is made at
  int error = 0;              ///< when not 0, every call fails with it
  int logError = 0;           ///< when not 0, the log refuses the lines
  int changes = 0;            ///< how many changes were stored

  /// Applies `change` to `list` at `now` and keeps its log lines.
  SaveResult Change(WallChange& change) override;
  /// The list and the pause setting, as stored.
  int Read(WallState& state) override;
};
