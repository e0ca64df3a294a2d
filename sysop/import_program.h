#pragma once

#include <limits.h>

/// The import's own program, which `quipwall --import` runs: the door's
/// start-up then pays nothing for what only the import needs.
inline constexpr const char* kImportProgramName = "quipwall-import";

/// The package's private folder, where the .deb puts the import's program.
inline constexpr const char* kImportProgramFolder = "/usr/lib/quipwall";

/// The most places the import's program is looked for.
inline constexpr int kImportProgramPlaces = 3;

/// Where the import's program may be, for the program at `self` (this
/// program's own path, resolved; empty when unknown), in the order tried:
/// beside it, in its prefix's private folder (`../lib/quipwall/`), then in
/// kImportProgramFolder. Never a place from PATH or the environment.
/// Returns how many were written into `places`.
int ImportProgramPlaces(const char* self,
                        char (&places)[kImportProgramPlaces][PATH_MAX]);

/// Runs the import's program in place of this one with `argv` as it is
/// (so with the same arguments and environment), from the first of its
/// places that holds it. Returns only when none could be run: the status
/// to exit with, the fault named in one line on stderr.
int RunImportProgram(char** argv);
