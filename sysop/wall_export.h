#pragma once

#include "sysop/text_out.h"
#include "sysop/wall_view.h"

/// The wall written out for people outside the door: the sysop's terminal,
/// a board's web page. Every format turns the wall's CP437 bytes into
/// UTF-8; a control byte, which only a hand edit can put in a wall, shows as
/// U+FFFD (JSON keeps it, escaped).

/// How a wall's text is escaped for where it goes.
enum class Escape : unsigned char {
  kPlain,  ///< as it stands
  kHtml,   ///< `&` `<` `>` `"` `'` as character references
  kJson,   ///< `"` `\` and control bytes escaped, for inside a string
};

/// Appends the CP437 text `cp437` as UTF-8, escaped for `escape`.
void AppendWallText(TextOut& out, const char* cp437, Escape escape);

/// One row as --list prints it, LF ended: its number `n` (with `withUsers`,
/// then the line's id), the handle ending where the wall's handles end, the
/// text, and where `record` knows the row the time it was added (with
/// `withUsers`, also the node and board user, "-" where the board named
/// none, and where its post stands: "sent" and when, or "waits to be
/// sent"). An empty row is its number alone.
void FormatRow(int n, const WallEntry& entry, const RowRecord& record,
               bool withUsers, TextOut& out);

/// The twelve rows, oldest first, as FormatRow writes them.
void FormatWallText(const WallView& view, bool withUsers, TextOut& out);

/// An HTML fragment to put into a page: an ordered list of the twelve rows,
/// the handle, the text and, where the log knows it, the time of each in
/// elements with class names to style them by. Never names a board user.
void FormatWallHtml(const WallView& view, TextOut& out);

/// A JSON object whose "lines" is the list of the twelve rows, oldest first,
/// each {"handle": ..., "text": ..., "time": ...} with the time as an
/// ISO 8601 UTC string, or null where the log does not know it. Never names
/// a board user.
void FormatWallJson(const WallView& view, TextOut& out);
