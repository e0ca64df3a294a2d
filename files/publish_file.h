#pragma once

#include <cstddef>

/// Replaces file `name` in folder `folderFd` with `length` bytes at `data`
/// in one step, for readers that must never see half a file (a web server):
/// writes a temporary file of its own beside it (files/temporary_file: made
/// afresh, never through a link, one that a writer which died left cleared
/// first), syncs it and renames it over `name`. The
/// new file keeps the old one's read and write bits, or is 0644 less the
/// umask: what it holds is for everyone to read. Returns 0, or the errno of
/// the fault; the old file is then as it was and no other file is left.
int PublishFile(int folderFd, const char* name, const char* data,
                std::size_t length);
