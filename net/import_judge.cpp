/*
 * Decides which messages of a packet become candidate lines for the wall, and what is to become of
 * the packet itself. JudgePacket checks the file, its header, addressee, password and sender
 * before the first message is judged, so a packet refused there has offered nothing. Each message
 * then goes through JudgeMessage, which skips it, counts it, or remembers its id and offers its
 * cleaned line. Candidates, ids and counts belong to the caller and carry on from packet to
 * packet.
 */
#include "net/import_judge.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "net/clean.h"
#include "net/echo_message.h"
#include "net/packet.h"

namespace {

bool Refused(const NetSettings& s, const FtnAddress& address) {
  for (int i = 0; i < s.refuseCount; ++i) {
    if (Matches(s.refuse[i], address)) return true;
  }
  return false;
}

// A packet is for the wall when it names the wall's address; a plain
// Type 2 header holds no point, and may hold no zone.
bool ForUs(const PacketHeader& h, const NetSettings& s) {
  const FtnAddress& me = s.address;
  if (h.to.net != me.net || h.to.node != me.node) return false;
  if (h.to.zone != 0 && h.to.zone != me.zone) return false;
  // With the wall at 21:1/100.1, a plain header to net 1, node 100 passes, while a plus header
  // naming point 2 does not.
  return !h.plus || h.to.point == me.point;
}

// The wall's own line, come back.
bool Own(const EchoText& text, const NetSettings& s) {
  if (text.msgIdHasAddress) return text.msgIdAddress == s.address;
  // A MSGID that is present but holds no address is never the wall's own, whatever the origin line
  // says.
  return text.msgId[0] == '\0' && text.hasOrigin &&
         text.originAddress == s.address;
}

void JudgeMessage(const PackedMessage& m, const PacketHeader& h,
                  const NetSettings& s, long long now, SeenStore& seen,
                  Candidates& candidates, ImportSummary& summary) {
  static EchoText text;
  ReadEchoText(m.text, m.textLength, text);
  if (!text.echomail || strcasecmp(text.area, s.area) != 0) return;

  // Where it came from: its origin line, its MSGID, else the packed
  // message's sender in the packet's zone.
  FtnAddress origin{h.from.zone, m.fromNet, m.fromNode, 0};
  if (text.msgIdHasAddress) origin = text.msgIdAddress;
  if (text.hasOrigin) origin = text.originAddress;
  char where[kFtnAddressTextLimit + 1];
  FormatFtnAddress(origin, where);

  const std::uint64_t id =
      text.msgId[0] != '\0'
          ? SeenIdOfMsgId(text.msgId)
          : SeenIdOfContent(where, m.date, m.fromUser, m.text, m.textLength);
  if (Own(text, s) || seen.Contains(id)) {
    ++summary.seen;
    return;
  }
  // The packed sender counts only when the message names no address itself. A refused message
  // leaves before seen.Add, so a further copy is counted as refused again, not as seen.
  if ((text.hasOrigin && Refused(s, text.originAddress)) ||
      (text.msgIdHasAddress && Refused(s, text.msgIdAddress)) ||
      (!text.hasOrigin && !text.msgIdHasAddress && Refused(s, origin))) {
    ++summary.refused;
    return;
  }
  Candidate candidate;
  RankedLine& line = candidate.line;
  line.time = PostedTime(m.date, text.hasUtcOffset, text.utcOffsetMinutes, now);
  std::memcpy(line.msgId, text.msgId, sizeof line.msgId);
  CleanNetText(m.fromUser, std::strlen(m.fromUser), text.charset,
               line.entry.name, kNameLimit);
  CleanNetText(text.firstLine, text.firstLineLength, text.charset,
               line.entry.text, kTextLimit);
  // An empty handle or text reads as the wall's own words for one.
  if (line.entry.name[0] == '\0') std::strcpy(line.entry.name, "a LaMeR");
  if (line.entry.text[0] == '\0') {
    std::strcpy(line.entry.text, "i DeFeNaTeLy aM a LaMeR");
  }
  std::memcpy(candidate.origin, where, sizeof candidate.origin);
  // Remembered even when Offer then drops the line. ImportNetLines has checked that the ids have
  // room for every message a packet can hold.
  seen.Add(id, now);
  if (candidates.Offer(candidate)) ++summary.older;
}

}  // namespace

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
  // Local 04:05 with an offset of 60 minutes is 03:05 UTC; without an offset the date is taken as
  // UTC already.
  const long long posted = hasOffset ? local - offset * 60LL : local;
  return posted > now + 86400 ? now : posted;
}

PacketResult JudgePacket(const char* path, const NetSettings& s, long long now,
                         SeenStore& seen, Candidates& candidates,
                         ImportSummary& summary) {
  PacketResult result;
  const auto fail = [&result](PacketVerdict verdict, const char* reason) {
    result.verdict = verdict;
    std::snprintf(result.reason, sizeof result.reason, "%s", reason);
    return result;
  };
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; O_NOFOLLOW makes a symbolic
  // link fail here.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(PacketVerdict::kReadError, std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(PacketVerdict::kReadError, "no regular file");
  }
  if (st.st_size > kPacketSizeLimit) {
    close(fd);
    return fail(PacketVerdict::kBad, "larger than 8 MB, not read");
  }
  static PacketReader reader;
  PacketHeader header;
  PacketStep step = reader.Start(fd, header);
  if (step == PacketStep::kReadError) {
    // Kept before close, which may change errno.
    const int error = errno;
    close(fd);
    return fail(PacketVerdict::kReadError, std::strerror(error));
  }
  if (step != PacketStep::kMessage) {
    close(fd);
    return fail(PacketVerdict::kBad, "not a Type 2 or 2+ packet (an archive?)");
  }
  // Tested before the password, so that another system's packet stays where it is and is not moved
  // as bad.
  if (!ForUs(header, s)) {
    close(fd);
    return fail(PacketVerdict::kNotForUs, "addressed to another");
  }
  if (s.password[0] != '\0' && strcasecmp(header.password, s.password) != 0) {
    close(fd);
    return fail(PacketVerdict::kBad, "wrong packet password");
  }
  if (Refused(s, header.from)) {
    close(fd);
    return fail(PacketVerdict::kBad, "from a refused address");
  }
  int messages = 0;
  static PackedMessage m;
  while ((step = reader.Next(m)) == PacketStep::kMessage) {
    JudgeMessage(m, header, s, now, seen, candidates, summary);
    ++messages;
  }
  const int error = errno;
  close(fd);
  char why[96];
  switch (step) {
    case PacketStep::kEnd:
      return result;
    case PacketStep::kCutShort:
      std::snprintf(why, sizeof why, "cut short after %d whole messages",
                    messages);
      return fail(PacketVerdict::kDamaged, why);
    case PacketStep::kGarbled:
      std::snprintf(why, sizeof why, "garbled after %d whole messages",
                    messages);
      return fail(PacketVerdict::kDamaged, why);
    default:
      // Messages judged before the fault stay offered and remembered, though the packet is left to
      // be read again.
      return fail(PacketVerdict::kReadError, std::strerror(error));
  }
}
