#pragma once

/// The sysop's commands, on the wall in the current folder. Each does its
/// job and returns the program's exit status: 0 when done, 1 after a fault,
/// named in one line on stderr.

/// --list: prints the wall on `out` as rows 1 (the oldest) to 12, with when
/// and by which board user each line was added where the log knows it.
int ListWall(int out);

/// --remove: takes the rows whose bits are set in `rows` (bit n - 1 for row
/// n) out of the wall under the saves' lock, records each removed line in
/// the log and prints it on `out`; then refreshes the export in
/// `webFolder`, when one is given. A wall that cannot be replaced is left
/// exactly as it was.
int RemoveFromWall(unsigned rows, const char* webFolder, int out);

/// --export: writes the wall's export into `folder`.
int ExportTo(const char* folder);
