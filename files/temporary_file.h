#pragma once

#include <limits.h>
#include <sys/types.h>

// The temporary files written beside a file that is replaced in one step
// (the settings file by a save, an export's files). Each writer has one of
// its own, ".NAME.tmp." and a tag no other writer has, locked from its
// creation until it takes the file's name or is removed: so a file of that
// kind that nobody holds locked was left by a writer that died. The name
// never ends in NAME's own suffix, so a folder that shows every ".html" file
// never shows one half written.

/// Creates this writer's temporary file for `name` in `folder`: exclusively,
/// never through a link, with `mode`, and locked. Its name goes to `out`.
/// The descriptor, open for writing; -1 with errno when it cannot be made.
int CreateTemporaryFile(int folder, const char* name, mode_t mode,
                        char (&out)[NAME_MAX + 1]);

/// Removes from `folder` the temporary files for `name` that dead writers
/// left (and anything else by such a name that none makes, such as a link),
/// leaving those that live writers hold. Removes what it can; never fails.
void ClearDeadTemporaryFiles(int folder, const char* name);

/// As ClearDeadTemporaryFiles, for every file `isTemporary(entry, context)`
/// takes for one of a kind of writers' temporary files, each made by
/// CreateTemporaryFile.
void ClearDeadFiles(int folder, bool (*isTemporary)(const char*, const void*),
                    const void* context);
