#pragma once

#include "net/import.h"
#include "net/net_settings.h"
#include "net/net_state.h"
#include "net/packet.h"
#include "net/seen_store.h"

/// A message's line that may go onto the wall, and where it came from.
struct Candidate {
  RankedLine line;  ///< the cleaned line, its posted time and MSGID
  char origin[kFtnAddressTextLimit + 1] = {};  ///< the board, for the log
};

/// The newest lines of an import so far, at most a wall's worth: a line
/// older than twelve others never enters, so no more need be kept however
/// large the packets.
class Candidates {
 public:
  /// Keeps `candidate` when it is among the twelve newest offered; true
  /// when a line (it, or one kept before) was dropped for being older.
  bool Offer(const Candidate& candidate);

  /// The lines kept, oldest first.
  const Candidate* begin() const { return kept_; }
  const Candidate* end() const { return kept_ + count_; }
  int count() const { return count_; }

 private:
  Candidate kept_[kWallSize];
  int count_ = 0;
};

/// The most messages a packet read holds: each takes at least its header
/// and its date's 20 bytes.
inline constexpr std::size_t kPacketMessageLimit =
    static_cast<std::size_t>(kPacketSizeLimit) / (14 + 20);

/// What became of one packet.
enum class PacketVerdict : unsigned char {
  kRead,       ///< read to its end
  kDamaged,    ///< cut short or garbled: the whole messages before taken
  kBad,        ///< refused whole, nothing taken
  kNotForUs,   ///< addressed to another: left alone
  kReadError,  ///< could not be read: left for the next time
};

/// The verdict and, for all but kRead, why, in words.
struct PacketResult {
  PacketVerdict verdict = PacketVerdict::kRead;  ///< what became of it
  char reason[128] = {};  ///< why, for the line on stderr (cut to fit)
};

/// The posted time of a message dated `date` (local, with TZUTC `offset`
/// minutes when `hasOffset`): UTC; a date that cannot be read, or more
/// than a day ahead of `now`, is `now`, its time of arrival.
long long PostedTime(const char* date, bool hasOffset, int offset,
                     long long now);

/// Reads the packet at `path` and judges its messages: each of the area
/// is seen before (in `seen`, on the wall, or the wall's own), refused, or
/// offered to `candidates` and remembered in `seen` as of `now`; the counts
/// go into `summary`. Refused before it is read: a file larger than
/// kPacketSizeLimit, no type 2 packet, a wrong password, a refused sender.
PacketResult JudgePacket(const char* path, const NetSettings& settings,
                         long long now, SeenStore& seen, Candidates& candidates,
                         ImportSummary& summary);
