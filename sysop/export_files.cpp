#include "sysop/export_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "files/publish_file.h"
#include "sysop/wall_export.h"
#include "sysop/web_page.h"

namespace {

// How long an export waits for another one into the same folder before it
// goes ahead anyway: exports take milliseconds.
constexpr int kTurnTries = 500;
constexpr long kTurnPauseNanoseconds = 10000000;

constexpr std::size_t kExportCapacity = 16384;

// Fixed buffers for the whole run, as everywhere in the door.
WallView view;
char buffer[kExportCapacity];

// Waits for this export's turn in the folder; a folder that cannot be
// locked at all (over NFS) is written without turns.
void TakeTurn(int folderFd) {
  for (int i = 0; i < kTurnTries; ++i) {
    if (flock(folderFd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    const timespec pause{0, kTurnPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int ExportWall(FolderWallStore& store, const char* folder) {
  const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  TakeTurn(folderFd);

  int error = ReadWallView(store, view);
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
    if (error != 0) break;
    TextOut out(buffer, sizeof buffer);
    file.format(view, out);
    error = out.overflowed()
                ? EFBIG
                : PublishFile(folderFd, file.name, out.data(), out.length());
  }
  if (error == 0)
    fsync(folderFd);  // the renames on the disk, as far as it goes
  close(folderFd);    // and with it the turn
  return error;
}
