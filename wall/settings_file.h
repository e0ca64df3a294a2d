#pragma once

#include <cstddef>

#include "wall/wall_list.h"

/// The settings file, in the board's folder.
inline constexpr const char* kSettingsFileName = "QUIPWALL.INI";

/// Room for the longest settings file the save can write.
constexpr std::size_t kSettingsFileCapacity = 4096;

/// Writes the 33 lines of the settings file into `out`: entries 2 to 12 of
/// `list` under the keys 1 to 11, `newEntry` under 12, and `pauseSetting`.
/// Values go in verbatim. Returns the length.
std::size_t FormatSettingsFile(const WallList& list, const WallEntry& newEntry,
                               const char* pauseSetting,
                               char (&out)[kSettingsFileCapacity]);

/// How long a save waits for the lock with no other node's save completing.
constexpr int kSaveLockTimeoutMilliseconds = 5000;

/// Adds `newEntry` to the wall stored in `folder`. Under the settings file's
/// lock it reads the file as it is now (another node may have saved since
/// this run loaded it), rolls that list and replaces the file crash-safely;
/// through a link, the file the link leads to. False when any of that fails
/// (the door may not write the file, it is no regular file or has a second
/// name, no save completes for `lockTimeoutMilliseconds` while it waits);
/// the file is then exactly as it was.
bool SaveWall(const char* folder, const WallEntry& newEntry,
              int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds);
