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
  return !h.plus || h.to.point == me.point;
}

// The wall's own line, come back.
bool Own(const EchoText& text, const NetSettings& s) {
  if (text.msgIdHasAddress) return text.msgIdAddress == s.address;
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

bool Candidates::Offer(const Candidate& candidate) {
  int place = 0;  // how many kept are older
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

  // Where it came from: its origin line, its MSGID, else the packed
  // message's sender in the packet's zone.
  FtnAddress origin{h.from.zone, m.fromNet, m.fromNode, 0};
  if (text_.msgIdHasAddress) origin = text_.msgIdAddress;
  if (text_.hasOrigin) origin = text_.originAddress;
  char where[kFtnAddressTextLimit + 1];
  FormatFtnAddress(origin, where);

  // Without a MSGID, by what the message says itself: the packet's sender
  // differs from link to link, and so do the routing lines.
  std::uint64_t id = 0;
  if (text_.msgId[0] != '\0') {
    id = SeenIdOfMsgId(text_.msgId);
  } else {
    const std::size_t length =
        TextWithoutRouting(m.text, m.textLength, routeless_);
    id = SeenIdOfContent(text_.hasOrigin ? where : "", m.date, m.fromUser,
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
  if (line.entry.name[0] == '\0') std::strcpy(line.entry.name, "a LaMeR");
  if (line.entry.text[0] == '\0') {
    std::strcpy(line.entry.text, "i DeFeNaTeLy aM a LaMeR");
  }
  std::memcpy(candidate.origin, where, sizeof candidate.origin);
  // Room for every message of the packet was made sure of before it.
  if (seen.Add(id, now) == 0 && candidates_.Offer(candidate)) ++summary.older;
}

int PacketJudge::Judge(const char* path, const NetSettings& s,
                       const NetState& state, long long now, SeenStore& seen,
                       ImportSummary& summary, PacketResult& result) {
  result = PacketResult{};
  const auto judged = [&result](PacketVerdict verdict, const char* reason) {
    result.verdict = verdict;
    std::snprintf(result.reason, sizeof result.reason, "%s", reason);
    return 0;
  };
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) || st.st_mode == 0
                          ? LastError()
                          : kNotARegularFile;
    close(fd);
    return error;
  }
  if (st.st_size > kPacketSizeLimit) {
    close(fd);
    return judged(PacketVerdict::kBad, "larger than 8 MB, not read");
  }
  PacketHeader header;
  PacketStep step = PacketStep::kEnd;
  int error = reader_.Start(fd, header, step);
  if (error != 0 || step != PacketStep::kMessage) {
    close(fd);
    if (error != 0) return error;
    return judged(PacketVerdict::kBad,
                  "not a Type 2 or 2+ packet (an archive?)");
  }
  if (!ForUs(header, s)) {
    close(fd);
    return judged(PacketVerdict::kNotForUs, "addressed to another");
  }
  if (s.password[0] != '\0' && strcasecmp(header.password, s.password) != 0) {
    close(fd);
    return judged(PacketVerdict::kBad, "wrong packet password");
  }
  if (Refused(s, header.from)) {
    close(fd);
    return judged(PacketVerdict::kBad, "from a refused address");
  }
  int messages = 0;
  while ((error = reader_.Next(message_, step)) == 0 &&
         step == PacketStep::kMessage) {
    JudgeMessage(header, s, state, now, seen, summary);
    ++messages;
  }
  close(fd);
  if (error != 0) return error;
  char why[96];
  switch (step) {
    case PacketStep::kCutShort:
      std::snprintf(why, sizeof why, "cut short after %d whole messages",
                    messages);
      return judged(PacketVerdict::kDamaged, why);
    case PacketStep::kGarbled:
      std::snprintf(why, sizeof why, "garbled after %d whole messages",
                    messages);
      return judged(PacketVerdict::kDamaged, why);
    default:
      return 0;
  }
}
