#pragma once

/// The flood limit: a board user who added a line less than so many
/// minutes ago may not add another yet.

/// Seconds until a board user whose last line was added at `lastAdded` may
/// add another under a limit of `limitMinutes`, at `now` (all in seconds
/// since 1970): 0 when they may now. A line stamped later than `now` (a
/// clock put back) counts as added now.
long long SecondsToWait(long long lastAdded, long long now, int limitMinutes);

/// The minutes to tell a caller who must wait `seconds`: rounded up, so that
/// a caller who comes back when told is never too early.
int MinutesToTell(long long seconds);

/// The minutes `user` must wait at `now` under a limit of `limitMinutes`,
/// from the log beside the settings file at `settingsPath`, read back from
/// its end only as far as the limit reaches; 0 when they may add a line now,
/// when there is no limit or user, or when the log cannot be read.
int MinutesUntilNextLine(const char* settingsPath, const char* user,
                         int limitMinutes, long long now);
