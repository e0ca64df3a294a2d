#include "sysop/export_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/publish_file.h"
#include "sysop/wall_export.h"
#include "sysop/web_page.h"

namespace {

// How long an export waits for another one into the same folder: exports
// take milliseconds, and the one holding the turn publishes the newest wall
// before it lets go.
constexpr int kTurnTries = 500;
constexpr long kTurnPauseNanoseconds = 10000000;

// How often an export writes the wall again that changed while it wrote;
// the exports after those changes write the rest.
constexpr int kRounds = 4;

constexpr std::size_t kExportCapacity = 16384;

// Fixed buffers for the whole run, as everywhere in the door.
WallView view;
char buffer[kExportCapacity];
char written[kExportCapacity];  // the JSON of the wall last written
char latest[kExportCapacity];   // and of the wall as read now

enum class Turn { kTaken, kNoTurns, kAnothers };

// Waits for this export's turn in the folder. A folder that cannot be
// locked at all (over NFS) is written without turns.
Turn TakeTurn(int folderFd) {
  for (int i = 0; i < kTurnTries; ++i) {
    if (flock(folderFd, LOCK_EX | LOCK_NB) == 0) return Turn::kTaken;
    if (errno != EWOULDBLOCK) return Turn::kNoTurns;
    const timespec pause{0, kTurnPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
  return Turn::kAnothers;
}

// Writes every file of the export of `view` into the folder.
int PublishView(int folderFd) {
  const struct {
    const char* name;
    void (*format)(const WallView&, TextOut&);
  } files[] = {
      {kExportTextName, [](const WallView& wall,
                           TextOut& out) { FormatWallText(wall, false, out); }},
      {kExportHtmlName, FormatWallHtml},
      {kExportJsonName, FormatWallJson},
      // Last: the page's script reads the JSON, there by now.
      {kExportPageName, FormatWallPage},
  };
  for (const auto& file : files) {
    TextOut out(buffer, sizeof buffer);
    file.format(view, out);
    const int error =
        out.overflowed()
            ? EFBIG
            : PublishFile(folderFd, file.name, out.data(), out.length());
    if (error != 0) return error;
  }
  return 0;
}

}  // namespace

int ExportWall(FolderWallStore& store, const char* folder) {
  const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  // An export that keeps the turn longer than a wait (a slow disk) writes
  // this change too before it lets go: writing beside it would let its older
  // files replace these.
  if (TakeTurn(folderFd) == Turn::kAnothers) {
    close(folderFd);
    return 0;
  }
  int error = 0;
  std::size_t writtenLength = 0;
  for (int round = 0; round < kRounds && error == 0; ++round) {
    // Read once the turn has come, and again after each write: a save
    // meanwhile, whose export waited, is written too.
    error = ReadWallView(store, view);
    if (error != 0) break;
    TextOut json(latest, sizeof latest);
    FormatWallJson(view, json);
    if (round > 0 && json.length() == writtenLength &&
        std::memcmp(latest, written, writtenLength) == 0) {
      break;
    }
    error = PublishView(folderFd);
    std::memcpy(written, latest, json.length());
    writtenLength = json.length();
    if (error == 0) fsync(folderFd);  // the renames on the disk, as far as it goes
  }
  close(folderFd);  // and with it the turn
  return error;
}
