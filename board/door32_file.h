#pragma once

#include <cstddef>

/// What the door takes from a board's DOOR32.SYS; its other lines (baud rate,
/// board, user number, security level, emulation) are read past but not
/// used. The names only go into the wall's log: the wall asks every caller
/// for a handle by its design.
struct Door32 {
  static constexpr long long kStdio = 0;   ///< comm type: stdin and stdout
  static constexpr long long kSocket = 2;  ///< comm type: a telnet socket
  /// Longer names are cut: boards' own limits are shorter.
  static constexpr std::size_t kNameLimit = 40;

  long long commType = kStdio;  ///< line 1
  long long handle = -1;        ///< line 2: the caller's socket for kSocket
  long long minutesLeft = 0;    ///< line 9
  /// Lines 6 and 7, the user's real name and handle (alias), cleaned as
  /// typed text is (CopyAsTyped): blanks around them, escape sequences and
  /// every other byte that is not printable dropped.
  char realName[kNameLimit + 1] = {};
  char alias[kNameLimit + 1] = {};
  long long node = -1;  ///< line 11; -1 when it is no whole number from 0
};

/// The board user the drop file names: the handle (line 7), else the real
/// name (line 6); empty when neither says anything.
const char* BoardUser(const Door32& door);

/// Line 9 in seconds; a count of minutes past any caller's time is capped
/// where the product cannot overflow.
long long SecondsLeft(const Door32& door);

/// Why a drop file cannot serve a run; `kind` is kNone when it can.
struct Door32Error {
  enum Kind : unsigned char {
    kNone,
    kUnreadable,       ///< open or read failed: `errnum`
    kNotAFile,         ///< a folder, a device, a pipe
    kTooLong,          ///< more bytes than any DOOR32.SYS holds
    kTooFewLines,      ///< `value` lines
    kExtraLine,        ///< a line after the eleventh that is not blank
    kNotANumber,       ///< line `line` is no whole number
    kNegativeTime,     ///< line 9 is below zero
    kSerial,           ///< comm type 1
    kUnknownComm,      ///< comm type `value`
    kHandleNotOpen,    ///< socket handle `value` is no open descriptor
    kHandleNotSocket,  ///< descriptor `value` is open but not a socket
  };
  Kind kind = kNone;
  int line = 0;         ///< the line at fault, counted from 1
  long long value = 0;  ///< the number at fault
  int errnum = 0;       ///< errno, for kUnreadable

  explicit operator bool() const { return kind != kNone; }
};

/// The most bytes a DOOR32.SYS may have: eleven short lines need far fewer.
inline constexpr std::size_t kDoor32MaxBytes = 4096;

/// Reads the text of a DOOR32.SYS into `door`: eleven lines, each ended by
/// LF or CR LF (the eleventh may lack it), then at most one blank line.
/// Lines 1, 2 and 9 are whole numbers (blanks around them allowed); comm
/// types other than 0 and 2 and negative minutes are refused. Does not look
/// at the handle.
Door32Error ParseDoor32(const char* bytes, std::size_t length, Door32& door);

/// For comm type 2, checks that the handle is an open socket of this
/// process; for comm type 0 there is nothing to check. A negative handle
/// names no socket: boards write comm type 2 with it for doors on stdin and
/// stdout, so `door` becomes comm type 0.
Door32Error CheckDoor32Handle(Door32& door);

/// Reads, parses and checks the drop file at `path` with fixed memory. The
/// file is closed before the handle is checked, so that its descriptor is
/// never mistaken for the one named.
Door32Error ReadDoor32File(const char* path, Door32& door);

/// Writes one line (no line end) saying what `error` means into `out`.
void DescribeDoor32Error(const Door32Error& error, char* out, std::size_t size);
