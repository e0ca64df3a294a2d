#pragma once

#include <cstddef>

#include "wall/wall_store.h"

/// Where the import moves the packets it refuses, beside the wall.
inline constexpr const char* kBadFolderName = "QUIPWALL.BAD";

/// What one import did, for its summary line.
struct ImportSummary {
  int packets = 0;    ///< packets read (whole, damaged or refused)
  int added = 0;      ///< lines that went onto the wall
  int seen = 0;       ///< messages seen before (the wall's own among them)
  int refused = 0;    ///< messages from an address QUIPWALL.FTN refuses
  int bad = 0;        ///< packets moved into the bad folder
  int older = 0;      ///< messages older than the wall's twelfth line
  int logError = 0;   ///< the errno of a log that could not take the lines
  bool busy = false;  ///< the mailer held the wall's address: for next time
  bool more = false;  ///< more mail than one run takes: the rest for next time
};

/// The longest summary line, its LF and NUL included.
inline constexpr std::size_t kImportSummaryLimit = 320;

/// Writes the summary as one line ended by LF into `line`.
void FormatImportSummary(const ImportSummary& summary,
                         char (&line)[kImportSummaryLimit]);

/// Reads the packets the tosser left for the wall in `folder` (whose
/// QUIPWALL.FTN says where) and puts their new lines on the wall: posts
/// still waiting are sent first; then every message is judged (another
/// area: skipped; seen before or the wall's own: counted; refused:
/// counted), the newest lines go onto the wall through `store`'s change, the
/// ids seen are stored, and only then is each packet removed as its list says,
/// or moved into QUIPWALL.BAD with one line on stderr naming why. A packet not
/// for the wall's address is left alone. `now` is the time of arrival, UTC.
/// Returns 0 when all there was was read, 1 when something could not be (each
/// fault one line on stderr).
int ImportNetLines(WallStore& store, const char* folder, long long now,
                   ImportSummary& summary);
