#pragma once

#include <cstddef>

#include "text/utc_time.h"

/// The wall's log beside its settings file: one line for every line a caller
/// saved and every line a sysop removed, in the order of the saves. Its
/// fields, one tab between them: the UTC time ("2026-12-23T14:05:09Z"),
/// "add", "remove" or "seen", the node ("-" when the board named none), the
/// board user ("-" likewise; a user named with dashes alone gets one more),
/// the handle and the text. A "remove" line may go on with the time and the
/// board user of the "add" line it takes back, telling alike lines apart. A
/// "seen" line records when the flood limit first met a line of that user
/// stamped later than its clock. A "bad" line records a file the network's
/// import set aside: the address it came from in the node's place ("-"
/// where unknown), "-" for the user, the name it was given in the handle's
/// place and why in the text's. No field holds a tab, CR, LF or any other
/// control byte; handles and texts are the settings file's own bytes
/// (CP437).
inline constexpr const char* kLogFileName = "QUIPWALL.LOG";

/// One line of the log.
struct LogLine {
  /// A caller's line, a sysop's removal, a line from another board, the
  /// flood limit's meeting with a line stamped ahead of the clock, a file
  /// from the network set aside.
  enum Kind : unsigned char { kAdd, kRemove, kNet, kSeen, kBad };
  static constexpr std::size_t kUserLimit = 40;   ///< a board's longest names
  static constexpr std::size_t kFieldLimit = 79;  ///< what a wall entry holds

  long long time = 0;  ///< seconds since 1970, UTC
  Kind kind = kAdd;
  long long node = -1;             ///< -1: none named
  char user[kUserLimit + 1] = {};  ///< the board user; empty: none named
  char handle[kFieldLimit + 1] = {};
  char text[kFieldLimit + 1] = {};
  /// For kRemove: when the copy removed was added, -1 when not known, and by
  /// which board user (empty: none named).
  long long copyTime = -1;
  char copyUser[kUserLimit + 1] = {};
  /// kNet: the address of the board the line came from ("21:1/101"), in
  /// the node's place, and when it was posted there, in the user's.
  static constexpr std::size_t kOriginLimit = 23;
  char origin[kOriginLimit + 1] = {};
  long long posted = 0;
  /// kBad: why the file was set aside (its name is in `handle`, where it
  /// came from in `origin`).
  static constexpr std::size_t kReasonLimit = 159;
  char reason[kReasonLimit + 1] = {};
};

/// Room for the longest log line, its LF and a terminator.
inline constexpr std::size_t kLogLineCapacity = 320;

/// Writes `line` as one log line ended by LF into `out`: each field cleaned
/// as typed text is (every byte that is not printable dropped) and cut to
/// its limit, a missing node or user as "-". Returns the length.
std::size_t FormatLogLine(const LogLine& line, char (&out)[kLogLineCapacity]);

/// Log lines written together, in one write.
struct LogBatch {
  static constexpr int kMaxLines = 12;  ///< a whole wall's lines

  char bytes[kMaxLines * kLogLineCapacity] = {};
  std::size_t length = 0;

  /// Adds `line` as FormatLogLine writes it; false when the batch is full.
  bool Add(const LogLine& line);
};

/// Reads one log line given without its LF (a CR there is allowed): false
/// unless it is exactly what FormatLogLine writes for some line.
bool ParseLogLine(const char* bytes, std::size_t length, LogLine& line);
