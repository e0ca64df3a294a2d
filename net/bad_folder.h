#pragma once

#include <limits.h>

/// Where the import moves the packets it refuses, beside the wall.
inline constexpr const char* kBadFolderName = "QUIPWALL.BAD";

/// Moves the packet at `path` whole into the bad folder in `folder` (made
/// when missing), under its own name, or with a number after it when that
/// is taken; across file systems by a synced copy. The folder is synced.
/// Its name there goes to `to`. Returns 0 or the errno of the fault.
int MoveToBad(const char* folder, const char* path,
              char (&to)[PATH_MAX + sizeof "QUIPWALL.BAD"]);
