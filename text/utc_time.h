#pragma once

#include <cstddef>

// Times as the log and the export write them: UTC, to the second, in the
// one form ISO 8601 readers all take.

/// The length of "2026-12-23T14:05:09Z".
inline constexpr std::size_t kUtcTimeLength = 20;

/// The last second that can be written: 9999-12-31T23:59:59Z.
inline constexpr long long kLastUtcSecond = 253402300799LL;

/// Writes `seconds` since 1970 (UTC) as "YYYY-MM-DDTHH:MM:SSZ"; a time
/// before 1970 or after kLastUtcSecond is held at that end.
void FormatUtcTime(long long seconds, char (&out)[kUtcTimeLength + 1]);

/// Reads exactly such a time, of 1970 or later; false for anything else, a
/// date or time that does not exist included.
bool ParseUtcTime(const char* text, std::size_t length, long long& seconds);
