#pragma once

#include "wall/wall_store.h"

/// The export's files, written into the folder the sysop names.
inline constexpr const char* kExportTextName = "quipwall.txt";
inline constexpr const char* kExportHtmlName = "quipwall.html";
inline constexpr const char* kExportJsonName = "quipwall.json";
inline constexpr const char* kExportPageName = "index.html";

/// Writes the wall stored in `store` into `folder` as plain text, an HTML
/// fragment, JSON and a web page of its own, each file replaced in one step
/// so that a web server never sees half of one. Exports into one folder take
/// turns, each reading the wall once its turn has come and again after it
/// wrote, writing once more a wall that changed meanwhile; one whose turn
/// does not come in a while leaves its change to the export holding the
/// turn. So the files end as the newest wall. Returns 0, or the errno of the
/// first fault (the files not yet replaced then stay as they were).
int ExportWall(FolderWallStore& store, const char* folder);
