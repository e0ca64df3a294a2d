#pragma once

#include <cstddef>
#include <cstdint>

#include "net/seen_base.h"
#include "net/seen_format.h"

/// How long an id is kept at least, and how many ids at least.
inline constexpr long long kSeenKeepSeconds = 60LL * 86400;
inline constexpr std::size_t kSeenKeepCount = 50000;

/// Writes into the empty file open on `out` a new base of the ids of `base`
/// (read through its file) and of `tail` (ascending by id, none in it
/// twice) still to keep at `now`: every id of the last kSeenKeepSeconds and
/// at least the newest kSeenKeepCount, but never more than kSeenMaxIds, the
/// newest first (of those seen at one time, the lower ids). An id in both is
/// kept once, as seen at the later time. Reads the base whole and checks it
/// on the way. Returns 0, the errno of a failed read or write, or EBADMSG
/// with `damagedAt` where the base is no base; `count` the ids written.
int WriteSeenCompaction(const SeenBase& base, int baseFd,
                        const SeenRecord* tail, std::size_t tailCount,
                        long long now, int out, std::uint64_t& count,
                        std::uint64_t& damagedAt);
