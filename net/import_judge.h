#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "net/bundle.h"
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
  kGrowing,   ///< cut short, and changed of late: left for a later run
};

/// A packet cut short that changed less than this long ago may still be
/// being written (a mailer that writes in place): it is left for a later
/// run, which reads it whole; one older is damaged.
inline constexpr long long kGrowingSeconds = 10 * 60;

/// Why a packet is left for a later run.
inline constexpr const char* kGrowingReason =
    "cut short, and changed in the last 10 minutes: left for a later run";

/// The longest reason given for a packet set aside.
inline constexpr std::size_t kReasonLimit = 159;

/// The verdict and, for all but kRead, why, in words. No initializers: an
/// import's table of them is touched only as far as it is filled
/// (`PacketResult{}` is a packet read).
struct PacketResult {
  PacketVerdict verdict;         ///< what became of it
  char reason[kReasonLimit + 1];  ///< why, for stderr and the log (cut)
  bool hasFrom;                  ///< its header could be read
  FtnAddress from;               ///< who sent it, when `hasFrom`
  /// Set aside for what the board's own setup must mend (a bundle that
  /// cannot be opened, an archive of another kind), not for another
  /// board's fault: the import's status says so.
  bool needsSysop;
};

/// True when `header` names the wall's address in `settings`: a plain
/// Type 2 header holds no point, and may hold no zone.
bool IsForTheWall(const PacketHeader& header, const NetSettings& settings);

/// True when the file at `path` is a packet for an address other than the
/// wall's, which the import leaves alone; false for anything else (a
/// packet for the wall, a bundle, no packet, a file that cannot be read).
/// Never waits, and opens nothing but a regular file.
bool IsPacketForAnother(const char* path, const NetSettings& settings);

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
  /// Reads the packet or bundle at `path` and judges its messages: each of
  /// the area
  /// is seen before (in `seen`, on a row of `state`, or the wall's own),
  /// refused, or offered to candidates() and remembered in `seen` as of
  /// `now`; the counts go into `summary`, the verdict into `result`.
  /// Refused before it is read: a file larger than kPacketSizeLimit, no
  /// type 2 packet, one not from the Uplink, a wrong password, a refused
  /// sender, an archive other than ZIP. A ZIP bundle's members are read as
  /// packets (BundleReader); it is set aside, its good members' lines
  /// taken, where one is bad. Opens nothing but a regular file, never
  /// waiting. Returns 0,
  /// or the errno of a fault that kept it from being read to its end (it
  /// is then left for the next time).
  int Judge(const char* path, const NetSettings& settings,
            const NetState& state, long long now, SeenStore& seen,
            ImportSummary& summary, PacketResult& result);

  /// The lines offered so far.
  Candidates& candidates() { return candidates_; }

 private:
  void JudgeMessage(const PacketHeader& header, const NetSettings& settings,
                    const NetState& state, long long now, SeenStore& seen,
                    ImportSummary& summary);
  // A packet from `source`; `recent`: cut short, it may still be written.
  int JudgePacket(PacketSource& source, bool recent,
                  const NetSettings& settings, const NetState& state,
                  long long now, SeenStore& seen, ImportSummary& summary,
                  PacketResult& result);
  int JudgeBundle(int fd, const struct stat& st, const NetSettings& settings,
                  const NetState& state, long long now, SeenStore& seen,
                  ImportSummary& summary, PacketResult& result);

  PacketReader reader_;
  BundleReader bundle_;
  PackedMessage message_;
  EchoText text_;
  char routeless_[kKeptTextLimit];
  Candidates candidates_;
};
