#include "sysop/post_status.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files/file_io.h"
#include "files/wall_log.h"
#include "net/net_settings.h"
#include "net/post_record.h"
#include "net/state_file.h"
#include "net/wall_order.h"
#include "wall/settings_table.h"

namespace {

// What a look reads, in static storage made at the first look: a door's
// run never touches it.
struct Looked {
  char text[kNetStateFileLimit];
  NetState state;
  PostRecords records;
  bool recordTaken[kPostRecordLimit];
};

Looked& Look() {
  static Looked looked;
  return looked;
}

// Reads the state file in `folder` into `state`, bounded, never waiting;
// false where it cannot be read whole (a damaged line is passed over, as
// the import passes it over).
bool ReadState(const char* folder, NetState& state) {
  Looked& looked = Look();
  char path[PATH_MAX];
  if (PathIn(folder, kNetStateFileName, path) != 0) return false;
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  std::size_t length = 0;
  bool whole = true;
  for (;;) {
    const ssize_t got =
        read(fd, looked.text + length, sizeof looked.text - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) whole = false;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (length == sizeof looked.text) {
      whole = false;  // longer than any state the import writes
      break;
    }
  }
  close(fd);
  if (!whole) return false;
  StateDamage damage;
  ReadNetState(looked.text, length, std::time(nullptr), state, damage);
  return true;
}

// The serial of this board's MSGID `msgId`, its part after the space.
bool SerialOf(const char* msgId, unsigned long& serial) {
  const char* space = std::strrchr(msgId, ' ');
  if (space == nullptr || space[1] == '\0') return false;
  char* end = nullptr;
  serial = std::strtoul(space + 1, &end, 16);
  return *end == '\0';
}

}  // namespace

void ReadPostStatus(const char* folder, WallView& view) {
  Looked& looked = Look();
  char settings[PATH_MAX];
  if (JoinPath(settings, folder, kSettingsFileName) != 0) return;
  const int wall = OpenWallFolder(settings);
  if (wall < 0) return;
  struct stat net {};
  const bool networked = fstatat(wall, kNetSettingsFileName, &net, 0) == 0;
  const bool recorded = networked && looked.records.Read(wall) == 0;
  close(wall);
  if (!networked) return;
  NetState& state = looked.state;
  if (!ReadState(folder, state)) state.rowCount = state.postCount = 0;

  RankedLine ranked[kWallSize];
  RankRows(view.list, state.rows, state.rowCount, ranked);
  for (bool& taken : looked.recordTaken) taken = false;
  for (int n = 1; n <= kWallSize; ++n) {
    RowRecord& row = view.rows[n - 1];
    if (!row.known || row.added.kind != LogLine::kAdd) continue;
    PostStatus& s = row.post;
    const RankedLine& rank = ranked[n - 1];
    unsigned long serial = 0;
    if (rank.time >= 0 && SerialOf(rank.msgId, serial)) {
      s.state = PostStatus::kSent;
      s.sent = rank.sent;
      for (int i = 0; i < state.postCount; ++i) {
        if (state.posts[i].serial == serial) s.state = PostStatus::kWaiting;
      }
      continue;
    }
    // Not taken in yet: its record still stands beside the wall.
    for (int i = 0; recorded && i < looked.records.count(); ++i) {
      if (!looked.recordTaken[i] &&
          SameEntry(looked.records[i].entry, view.list.Entry(n))) {
        looked.recordTaken[i] = true;
        s.state = PostStatus::kWaiting;
        break;
      }
    }
  }
}
