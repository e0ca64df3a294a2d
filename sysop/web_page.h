#pragma once

#include "sysop/text_out.h"
#include "sysop/wall_view.h"

/// The wall on a web page of its own: the fragment FormatWallHtml writes,
/// in a whole page whose rows are there as served, for a browser with
/// scripts off. With scripts on, the page takes its rows from the export's
/// JSON beside it every minute (every N seconds with `?refresh=N` in its
/// address), past the browser's cache and without a reload, each field set
/// as text. Never names a board user.
void FormatWallPage(const WallView& view, TextOut& out);
