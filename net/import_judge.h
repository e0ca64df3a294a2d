#pragma once

#include <cstddef>

#include "net/echo_message.h"
#include "net/import_summary.h"
#include "net/net_settings.h"
#include "net/packet.h"
#include "net/seen_store.h"
#include "net/state_file.h"
#include "net/wall_order.h"

/// A message's line that may go onto the wall, and where it came from.
struct Candidate {
  RankedLine line;  ///< the cleaned line, its posted time, MSGID and seen id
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

  /// Forgets every line, for the next import.
  void Clear() { count_ = 0; }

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

/// What became of one packet that could be read.
enum class PacketVerdict : unsigned char {
  kRead,      ///< read to its end
  kDamaged,   ///< cut short or garbled: the whole messages before taken
  kBad,       ///< refused whole, nothing taken
  kNotForUs,  ///< addressed to another: left alone
};

/// The verdict and, for all but kRead, why, in words. No initializers: an
/// import's table of them is touched only as far as it is filled
/// (`PacketResult{}` is a packet read).
struct PacketResult {
  PacketVerdict verdict;  ///< what became of it
  char reason[128];       ///< why, for the line on stderr (cut to fit)
};

/// The posted time of a message dated `date` (local, with TZUTC `offset`
/// minutes when `hasOffset`): UTC; a date that cannot be read, or more
/// than kAheadSeconds ahead of `now`, is `now`, its time of arrival.
long long PostedTime(const char* date, bool hasOffset, int offset,
                     long long now);

/// The `length` bytes of a message's text at `text` without the lines that
/// differ from link to link (SEEN-BY, ^APATH, ^AVia) and without LF bytes,
/// into `out` (room for `length`); returns the length. What a message
/// without a MSGID is known by, with its origin, date and sender.
std::size_t TextWithoutRouting(const char* text, std::size_t length,
                               char* out);

/// Judges packets for one import, keeping the newest candidates. About
/// 100 KB of buffers: an object lives in static storage or inside one that
/// does.
class PacketJudge {
 public:
  /// Reads the packet at `path` and judges its messages: each of the area
  /// is seen before (in `seen`, on a row of `state`, or the wall's own),
  /// refused, or offered to candidates() and remembered in `seen` as of
  /// `now`; the counts go into `summary`, the verdict into `result`.
  /// Refused before it is read: a file larger than kPacketSizeLimit, no
  /// type 2 packet, a wrong password, a refused sender. Returns 0, or the
  /// errno of a fault that kept it from being read to its end (it is then
  /// left for the next time).
  int Judge(const char* path, const NetSettings& settings,
            const NetState& state, long long now, SeenStore& seen,
            ImportSummary& summary, PacketResult& result);

  /// The lines offered so far.
  Candidates& candidates() { return candidates_; }

 private:
  void JudgeMessage(const PacketHeader& header, const NetSettings& settings,
                    const NetState& state, long long now, SeenStore& seen,
                    ImportSummary& summary);

  PacketReader reader_;
  PackedMessage message_;
  EchoText text_;
  char routeless_[kKeptTextLimit];
  Candidates candidates_;
};
