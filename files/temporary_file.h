#pragma once

#include <limits.h>
#include <sys/types.h>

// The temporary files a save writes beside the file it replaces. Each save
// has one of its own, ".NAME.tmp." and a tag no other save has, locked from
// its creation until it takes the file's name or is removed: so a file of
// that kind that nobody holds locked was left by a save that died.

/// Creates this save's temporary file for `name` in `folder`: exclusively,
/// never through a link, with `mode`, and locked. Its name goes to `out`.
/// The descriptor, open for writing; -1 with errno when it cannot be made.
int CreateTemporaryFile(int folder, const char* name, mode_t mode,
                        char (&out)[NAME_MAX + 1]);

/// Removes from `folder` the temporary files for `name` that dead saves left
/// (and anything else by such a name that no save makes, such as a link),
/// leaving those that live saves hold. Removes what it can; never fails.
void ClearDeadSavesFiles(int folder, const char* name);
