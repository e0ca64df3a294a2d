#pragma once

#include <cstddef>

/// What one import did, for its summary line.
struct ImportSummary {
  int posted = 0;     ///< callers' lines written into Send
  int packets = 0;    ///< packets read (whole, damaged or refused)
  int added = 0;      ///< lines that went onto the wall
  int seen = 0;       ///< messages seen before (the wall's own among them)
  int refused = 0;    ///< messages from an address QUIPWALL.FTN refuses
  int bad = 0;        ///< packets moved into the bad folder
  int older = 0;      ///< messages older than the wall's twelfth line
  int logError = 0;   ///< the errno of a log that could not take the lines
  bool busy = false;  ///< the mailer held the wall's address: for next time
  bool more = false;  ///< more mail than one run takes: the rest for next time
  bool queued = false;  ///< no run: the one queued ahead takes this one's work
};

/// The longest summary line, its LF and NUL included.
inline constexpr std::size_t kImportSummaryLimit = 320;

/// Writes the summary as one line ended by LF into `line`.
void FormatImportSummary(const ImportSummary& summary,
                         char (&line)[kImportSummaryLimit]);
