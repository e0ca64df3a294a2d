#include "net/import_judge.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/shown_name.h"
#include "net/clean.h"

namespace {

bool Refused(const NetSettings& s, const FtnAddress& address) {
  for (int i = 0; i < s.refuseCount; ++i) {
    if (Matches(s.refuse[i], address)) return true;
  }
  return false;
}

// True when `a`, as a header of `plus` or not holds it, is `b`: a plain
// Type 2 header holds no point, and may hold no zone.
bool SameAs(const FtnAddress& a, bool plus, const FtnAddress& b) {
  if (a.net != b.net || a.node != b.node) return false;
  if (a.zone != 0 && a.zone != b.zone) return false;
  return !plus || a.point == b.point;
}

// Opens `path` when it is a regular file, never waiting; the errno, or
// kNotARegularFile, when not.
int OpenRegular(const char* path, int& fd, struct stat& st) {
  fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LastError();
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) || st.st_mode == 0
                          ? LastError()
                          : kNotARegularFile;
    close(fd);
    fd = -1;
    return error;
  }
  return 0;
}

// The wall's own line, come back.
bool Own(const EchoText& text, const NetSettings& s) {
  if (text.msgIdHasAddress) return text.msgIdAddress == s.address;
  // A MSGID that is present but holds no address is never the wall's own, whatever the origin line
  // says.
  return text.msgId[0] == '\0' && text.hasOrigin &&
         text.originAddress == s.address;
}

bool OnARow(const NetState& state, std::uint64_t id) {
  for (int i = 0; i < state.rowCount; ++i) {
    if (state.rows[i].seenId == id) return true;
  }
  return false;
}

bool StartsWith(const char* line, std::size_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

}  // namespace

bool IsForTheWall(const PacketHeader& h, const NetSettings& s) {
  return SameAs(h.to, h.plus, s.address);
}

bool IsPacketForAnother(const char* path, const NetSettings& s) {
  int fd = -1;
  struct stat st {};
  if (OpenRegular(path, fd, st) != 0) return false;
  unsigned char raw[kPacketHeaderSize];
  const ssize_t got = pread(fd, raw, sizeof raw, 0);
  close(fd);
  PacketHeader header;
  return got == static_cast<ssize_t>(sizeof raw) &&
         ReadPacketHeader(raw, header) && !IsForTheWall(header, s);
}

bool Candidates::Offer(const Candidate& candidate) {
  int place = 0;  // how many kept are older
  // An equal line goes after the one kept. With times 10, 20, 30 kept and 25 offered, place stops
  // at 2 and only 30 moves up.
  while (place < count_ && !IsNewer(kept_[place].line, candidate.line)) {
    ++place;
  }
  if (count_ < kWallSize) {
    for (int i = count_; i > place; --i) kept_[i] = kept_[i - 1];
    kept_[place] = candidate;
    ++count_;
    return false;
  }
  if (place == 0) return true;
  // Full: the oldest falls out and the older lines move down one. With place 3, kept 1 and 2 go to
  // 0 and 1, and the new line takes 2.
  for (int i = 0; i + 1 < place; ++i) kept_[i] = kept_[i + 1];
  kept_[place - 1] = candidate;
  return true;
}

long long PostedTime(const char* date, bool hasOffset, int offset,
                     long long now) {
  long long local = 0;
  if (!ReadPackedDate(date, local)) return now;
  const long long posted = hasOffset ? local - offset * 60LL : local;
  return posted > now + kAheadSeconds ? now : posted;
}

std::size_t TextWithoutRouting(const char* text, std::size_t length,
                               char* out) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < length;) {
    std::size_t end = at;
    while (end < length && text[end] != '\r') ++end;
    const char* line = text + at;
    const std::size_t size = end - at;
    // A link adds its own SEEN-BY and PATH lines, and a Via where it routes.
    const bool routing = StartsWith(line, size, "SEEN-BY:") ||
                         StartsWith(line, size, "\001PATH:") ||
                         StartsWith(line, size, "\001Via");
    if (!routing) {
      for (std::size_t i = 0; i < size; ++i) {
        if (line[i] != '\n') out[n++] = line[i];
      }
      if (end < length) out[n++] = '\r';
    }
    at = end + 1;
  }
  return n;
}

void PacketJudge::JudgeMessage(const PacketHeader& h, const NetSettings& s,
                               const NetState& state, long long now,
                               SeenStore& seen, ImportSummary& summary) {
  const PackedMessage& m = message_;
  ReadEchoText(m.text, m.textLength, text_);
  if (!text_.echomail || strcasecmp(text_.area, s.area) != 0) return;

  // An address written without its zone (`1/666`) is in the packet's.
  const std::uint16_t zone = h.from.zone != 0 ? h.from.zone : s.address.zone;
  const bool originZoned = text_.hasOrigin && text_.originAddress.zone != 0;
  if (text_.originAddress.zone == 0) text_.originAddress.zone = zone;
  if (text_.msgIdAddress.zone == 0) text_.msgIdAddress.zone = zone;

  // Where it came from: its origin line, its MSGID, else the packed
  // message's sender in the packet's zone.
  FtnAddress origin{zone, m.fromNet, m.fromNode, 0};
  if (text_.msgIdHasAddress) origin = text_.msgIdAddress;
  if (text_.hasOrigin) origin = text_.originAddress;
  char where[kFtnAddressTextLimit + 1];
  FormatFtnAddress(origin, where);

  // By its MSGID, whole however long; without one, by what the message
  // says itself: the packet's sender differs from link to link, and so do
  // the routing lines. (An origin of no zone counts as none there, as it
  // did before such an origin was read.)
  std::uint64_t id = 0;
  if (text_.msgId[0] != '\0') {
    id = SeenIdOfMsgId(routeless_, WholeMsgId(text_, routeless_));
  } else {
    const std::size_t length =
        TextWithoutRouting(m.text, m.textLength, routeless_);
    id = SeenIdOfContent(originZoned ? where : "", m.date, m.fromUser,
                         routeless_, length);
  }
  if (Own(text_, s) || seen.Contains(id)) {
    ++summary.seen;
    return;
  }
  if (OnARow(state, id)) {
    // On the wall already, from a run that ended before what was seen was
    // stored: the store takes it now, or it would come back once its row
    // has gone.
    seen.Add(id, now);
    ++summary.seen;
    return;
  }
  if ((text_.hasOrigin && Refused(s, text_.originAddress)) ||
      (text_.msgIdHasAddress && Refused(s, text_.msgIdAddress)) ||
      (!text_.hasOrigin && !text_.msgIdHasAddress && Refused(s, origin))) {
    ++summary.refused;
    return;
  }
  Candidate candidate;
  RankedLine& line = candidate.line;
  line.time =
      PostedTime(m.date, text_.hasUtcOffset, text_.utcOffsetMinutes, now);
  std::memcpy(line.msgId, text_.msgId, sizeof line.msgId);
  line.seenId = id;
  CleanNetText(m.fromUser, std::strlen(m.fromUser), text_.charset,
               line.entry.name, kNameLimit);
  CleanNetText(text_.firstLine, text_.firstLineLength, text_.charset,
               line.entry.text, kTextLimit);
  // An empty handle or text reads as the wall's own words for one.
  if (line.entry.name[0] == '\0') {
    std::strcpy(line.entry.name, kHandleLeftEmpty);
  }
  if (line.entry.text[0] == '\0') std::strcpy(line.entry.text, kTextLeftEmpty);
  std::memcpy(candidate.origin, where, sizeof candidate.origin);
  // Room for every message of the packet was made sure of before it.
  if (seen.Add(id, now) == 0 && candidates_.Offer(candidate)) ++summary.older;
}

namespace {

// Sets `result` to `verdict` for `reason`.
int Judged(PacketResult& result, PacketVerdict verdict, const char* reason) {
  result.verdict = verdict;
  std::snprintf(result.reason, sizeof result.reason, "%s", reason);
  return 0;
}

// True for a file changed so lately that it may still be being written.
bool Recent(const struct stat& st, long long now) {
  return st.st_mtime > now - kGrowingSeconds &&
         st.st_mtime < now + kGrowingSeconds;
}

}  // namespace

int PacketJudge::Judge(const char* path, const NetSettings& s,
                       const NetState& state, long long now, SeenStore& seen,
                       ImportSummary& summary, PacketResult& result) {
  result = PacketResult{};
  int fd = -1;
  struct stat st {};
  if (const int error = OpenRegular(path, fd, st)) return error;
  if (st.st_size > kPacketSizeLimit) {
    close(fd);
    return Judged(result, PacketVerdict::kBad, "larger than 8 MB, not read");
  }
  unsigned char head[kMailMagicSize];
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 0) {
    const int error = LastError();
    close(fd);
    return error;
  }
  const char* archive = "";
  const MailKind kind =
      MailKindOf(head, static_cast<std::size_t>(got), archive);
  int error = 0;
  if (kind == MailKind::kArchive) {
    // The tosser packs the wall's mail as no import can read it: only its
    // sysop can change that.
    result.needsSysop = true;
    char why[kReasonLimit + 1];
    std::snprintf(why, sizeof why,
                  "an %s archive: have the tosser send the wall bare packets "
                  "(hpt: Packer none; SBBSecho: Archive = none; crashmail: no "
                  "PACKER for the wall)",
                  archive);
    Judged(result, PacketVerdict::kBad, why);
  } else if (kind == MailKind::kZip) {
    error = JudgeBundle(fd, st, s, state, now, seen, summary, result);
  } else {
    FilePacketSource source(fd);
    error = JudgePacket(source, Recent(st, now), s, state, now, seen, summary,
                        result);
  }
  close(fd);
  return error;
}

int PacketJudge::JudgePacket(PacketSource& source, bool recent,
                             const NetSettings& s, const NetState& state,
                             long long now, SeenStore& seen,
                             ImportSummary& summary, PacketResult& result) {
  PacketHeader header;
  PacketStep step = PacketStep::kEnd;
  int error = reader_.Start(source, header, step);
  if (error != 0) return error;
  if (step == PacketStep::kCutShort && recent) {
    return Judged(result, PacketVerdict::kGrowing, kGrowingReason);
  }
  if (step != PacketStep::kMessage) {
    return Judged(result, PacketVerdict::kBad,
                  "not a Type 2 or 2+ packet, nor a bundle");
  }
  result.hasFrom = true;
  result.from = header.from;
  if (!IsForTheWall(header, s)) {
    return Judged(result, PacketVerdict::kNotForUs, "addressed to another");
  }
  // The wall trades packets with its uplink alone: another board's packet
  // with the right password is no less another board's.
  if (!SameAs(header.from, header.plus, s.uplink)) {
    char from[kFtnAddressTextLimit + 1], uplink[kFtnAddressTextLimit + 1];
    FormatFtnAddress(header.from, from);
    FormatFtnAddress(s.uplink, uplink);
    char why[96];
    std::snprintf(why, sizeof why, "from %s, not from the Uplink %s", from,
                  uplink);
    return Judged(result, PacketVerdict::kBad, why);
  }
  if (s.password[0] != '\0' && strcasecmp(header.password, s.password) != 0) {
    return Judged(result, PacketVerdict::kBad, "wrong packet password");
  }
  if (Refused(s, header.from)) {
    return Judged(result, PacketVerdict::kBad, "from a refused address");
  }
  int messages = 0;
  while ((error = reader_.Next(message_, step)) == 0 &&
         step == PacketStep::kMessage) {
    JudgeMessage(header, s, state, now, seen, summary);
    ++messages;
  }
  if (error != 0) return error;
  char why[96];
  switch (step) {
    case PacketStep::kCutShort:
      // Still being written, perhaps: a later run reads it whole, and what
      // was taken now is seen then.
      if (recent) return Judged(result, PacketVerdict::kGrowing, kGrowingReason);
      std::snprintf(why, sizeof why, "cut short after %d whole messages",
                    messages);
      return Judged(result, PacketVerdict::kDamaged, why);
    case PacketStep::kGarbled:
      std::snprintf(why, sizeof why, "garbled after %d whole messages",
                    messages);
      return Judged(result, PacketVerdict::kDamaged, why);
    default:
      return 0;
  }
}

int PacketJudge::JudgeBundle(int fd, const struct stat& st,
                             const NetSettings& s, const NetState& state,
                             long long now, SeenStore& seen,
                             ImportSummary& summary, PacketResult& result) {
  char why[128];
  int readError = 0;
  if (!bundle_.Open(fd, static_cast<std::uint64_t>(st.st_size), why,
                    readError)) {
    if (readError != 0) return readError;
    // A bundle still being written has no directory yet.
    if (Recent(st, now)) {
      return Judged(result, PacketVerdict::kGrowing, kGrowingReason);
    }
    result.needsSysop = true;
    return Judged(result, PacketVerdict::kBad, why);
  }
  // Each member a packet; the bundle goes aside, its good members' lines
  // taken, where one is bad.
  int members = 0, others = 0;
  char name[kMemberNameLimit + 1];
  bool bad = false;
  while (bundle_.Next(name, why)) {
    ++members;
    PacketResult part{};
    if (const int error = JudgePacket(bundle_.member(), false, s, state, now,
                                      seen, summary, part)) {
      bundle_.Close();
      return error;
    }
    if (!result.hasFrom && part.hasFrom) {
      result.hasFrom = true;
      result.from = part.from;
    }
    char damage[128];
    if (bundle_.damaged(damage)) {
      result.needsSysop = true;
      std::snprintf(part.reason, sizeof part.reason, "%s", damage);
      part.verdict = PacketVerdict::kDamaged;
    }
    if (part.verdict == PacketVerdict::kNotForUs) ++others;
    if (!bad && part.verdict != PacketVerdict::kRead &&
        part.verdict != PacketVerdict::kNotForUs) {
      bad = true;
      char shown[kShownNameSize];
      const char* member = ShowName(name, shown);
      const char* because = part.reason;
      result.verdict = PacketVerdict::kDamaged;
      std::snprintf(result.reason, sizeof result.reason,
                    "its member %.40s: %.100s", member, because);
    }
  }
  bundle_.Close();
  if (why[0] != '\0') {
    result.needsSysop = true;
    return Judged(result, PacketVerdict::kDamaged, why);
  }
  if (bad) return 0;
  if (members == 0) return Judged(result, PacketVerdict::kBad, "an empty ZIP bundle");
  if (others == members) {
    return Judged(result, PacketVerdict::kNotForUs, "addressed to another");
  }
  if (others > 0) {
    return Judged(result, PacketVerdict::kDamaged,
                  "a ZIP bundle that holds packets for another address too");
  }
  return 0;
}
