#pragma once

#include <limits.h>
#include <sys/stat.h>

/// Where the import moves the files it refuses, beside the wall.
inline constexpr const char* kBadFolderName = "QUIPWALL.BAD";

/// What a file set aside is named where it must stay, as tossers mark a
/// bad packet.
inline constexpr const char* kBadMark = ".bad";

/// Sets the file at `path` aside by a rename alone, never a copy: into the
/// bad folder in `folder` (made when missing, with the group and the mode
/// of the wall's settings file `like`: x where it has r) under its own
/// name, or with a number after it where that is taken; where the bad
/// folder is on another file system, where it lies, its name marked with
/// kBadMark (a number after that where taken), which no import reads
/// again. Never replaces a file. The folders renamed in are synced. Its
/// new path goes to `to`: "QUIPWALL.BAD/name", or the path marked. Returns
/// 0 or the errno of the fault (the file then as it was).
int SetAside(const char* folder, const char* path, const struct stat& like,
             char (&to)[PATH_MAX]);
