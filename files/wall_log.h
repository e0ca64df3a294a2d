#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "files/log_line.h"

/// Opens the folder that the settings file at `settingsPath` stands in,
/// after links: where a save writes it, and where its log lies, so that
/// boards sharing one wall share one log. A missing file is looked for
/// where `settingsPath` names it. -1 when the folder cannot be opened.
int OpenWallFolder(const char* settingsPath);

/// Appends `length` bytes of whole log lines to the log in folder
/// `folderFd`, in one write. Creates the log when missing, for its owner
/// 0600 less the umask and for its group what `like` (the settings file)
/// allows its group, none for others (a board's user files), with `like`'s
/// owner and group where the system allows. Never writes through a link or into
/// anything but a regular file. A line cut off by a crash before gets a line
/// end first, and a write cut short is taken back, so every line stands
/// alone. Returns 0, or the errno of the fault. Callers hold the settings
/// file's lock: that keeps the log in the order of the wall's saves.
int AppendToLog(int folderFd, const char* lines, std::size_t length,
                const struct stat& like);

/// Opens the log in folder `folderFd` for reading; -1 when there is none.
/// Never waits, whatever the name leads to.
int OpenLog(int folderFd);

/// Opens for reading the log beside the settings file at `settingsPath`,
/// after links, as OpenLog does; for a settings file that is no link, in one
/// call, since a caller waits for it.
int OpenLogOf(const char* settingsPath);

/// Reads a log from its end towards its start, a line at a time, through a
/// buffer its user gives: only as much of even a huge log is read as the
/// lines asked for need.
class LogReader {
 public:
  /// Lines of `size` bytes or more are passed over.
  LogReader(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}

  /// Starts at the end of the file open on `fd`, which stays the caller's.
  /// False when it cannot be read or is no regular file.
  bool Start(int fd);

  /// The line before the one last given, the file's last line first,
  /// without its LF and valid until the next call. Empty lines are passed
  /// over. False at the start of the file or on a read error.
  bool Previous(const char*& line, std::size_t& length);

  /// The log line before the one last given, newest first; lines that are
  /// not log lines (a hand edit, a cut line) are passed over.
  bool Previous(LogLine& line);

 private:
  // Loads the buffer with the bytes that end at `end_`.
  bool Load();

  char* buffer_;
  std::size_t size_;
  int fd_ = -1;
  off_t end_ = 0;          // the bytes still to give end here
  off_t windowStart_ = 0;  // the file offset of buffer_[0]
  std::size_t windowLength_ = 0;
};
