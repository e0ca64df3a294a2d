/*
 * Turns packet headers and packed messages into bytes and back, with 16-bit numbers low byte first
 * except for the capability copy at 0x28. The writing side fills a fixed header, then appends
 * messages and an end mark to the caller's buffer, with `length` carried from call to call. The
 * reading side begins with Start, which takes the header, and goes on with Next until the step is
 * no longer kMessage. Its bytes pass through one buffer that Have refills, and a failed read is
 * kept in readError_ beside the step.
 */
#include "net/packet.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// The product code FTSC keeps for programs that have none of their own.
constexpr unsigned char kProductCode = 0xFE;
constexpr std::uint16_t kCapabilityPlus = 0x0001;
constexpr std::uint16_t kPointNet = 0xFFFF;

// Stores the low 16 bits of `value` whatever the machine's own byte order: 2026 is 0x07EA, so EA,
// then 07.
void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

std::uint16_t Get16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

void WritePacketHeader(const PacketHeader& h,
                       unsigned char (&out)[kPacketHeaderSize]) {
  // Bytes not set below stay zero, and the padding after a short password comes from here too.
  std::memset(out, 0, sizeof out);
  const std::time_t seconds = static_cast<std::time_t>(h.time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const bool point = h.from.point != 0;
  Put16(out + 0x00, h.from.node);
  Put16(out + 0x02, h.to.node);
  Put16(out + 0x04, static_cast<unsigned>(utc.tm_year + 1900));
  // tm_mon counts from 0 and goes out as it is, so December is written as 11.
  Put16(out + 0x06, static_cast<unsigned>(utc.tm_mon));
  Put16(out + 0x08, static_cast<unsigned>(utc.tm_mday));
  Put16(out + 0x0A, static_cast<unsigned>(utc.tm_hour));
  Put16(out + 0x0C, static_cast<unsigned>(utc.tm_min));
  Put16(out + 0x0E, static_cast<unsigned>(utc.tm_sec));
  Put16(out + 0x12, 2);
  // A point's real net goes to 0x26 instead; ReadPacketHeader puts it back when the header is Type
  // 2+.
  Put16(out + 0x14, point ? kPointNet : h.from.net);
  Put16(out + 0x16, h.to.net);
  out[0x18] = kProductCode;
  out[0x19] = 1;
  // Eight characters fill the field with no NUL after them, which is why the reader adds its own.
  std::memcpy(out + 0x1A, h.password, strnlen(h.password, 8));
  // The zones go out twice: here for a reader of plain Type 2, and at 0x2E and 0x30 for one of
  // Type 2+.
  Put16(out + 0x22, h.from.zone);
  Put16(out + 0x24, h.to.zone);
  Put16(out + 0x26, point ? h.from.net : 0);
  out[0x28] = 0x00;  // the capability word's copy, byte-swapped
  out[0x29] = 0x01;
  Put16(out + 0x2C, kCapabilityPlus);
  Put16(out + 0x2E, h.from.zone);
  Put16(out + 0x30, h.to.zone);
  Put16(out + 0x32, h.from.point);
  Put16(out + 0x34, h.to.point);
}

bool ReadPacketHeader(const unsigned char (&in)[kPacketHeaderSize],
                      PacketHeader& h) {
  if (Get16(in + 0x12) != 2) return false;
  // Clears what an earlier header left, so `time` is 0 and a plain Type 2 header has points of 0.
  // The false return above leaves `h` untouched.
  h = PacketHeader{};
  h.from.node = Get16(in + 0x00);
  h.to.node = Get16(in + 0x02);
  h.from.net = Get16(in + 0x14);
  h.to.net = Get16(in + 0x16);
  std::memcpy(h.password, in + 0x1A, 8);
  h.password[8] = '\0';
  const std::uint16_t capability = Get16(in + 0x2C);
  // Read high byte first: 00 01 here gives 1, the same as 01 00 at 0x2C.
  const std::uint16_t copy =
      static_cast<std::uint16_t>((in[0x28] << 8) | in[0x29]);
  h.plus = capability == copy && (capability & kCapabilityPlus) != 0;
  if (h.plus) {
    h.from.zone = Get16(in + 0x2E);
    h.to.zone = Get16(in + 0x30);
    h.from.point = Get16(in + 0x32);
    h.to.point = Get16(in + 0x34);
    if (h.from.net == kPointNet) h.from.net = Get16(in + 0x26);
  } else {
    h.from.zone = Get16(in + 0x22);
    h.to.zone = Get16(in + 0x24);
  }
  return true;
}

// Measures the whole message before writing a byte, so ENOBUFS leaves both `out` and `length` as
// they were.
int AppendPackedMessage(const PackedMessage& m, unsigned char* out,
                        std::size_t capacity, std::size_t& length) {
  const char* fields[] = {m.toUser, m.fromUser, m.subject};
  const std::size_t limits[] = {kToUserLimit, kFromUserLimit, kSubjectLimit};
  // Fixed fields, date, text and its NUL. For "All", "ann", "QUIPWALL" and 20 bytes of text: 14 +
  // 20 + 21, then 4 + 4 + 9, makes 72.
  std::size_t need = 14 + 20 + m.textLength + 1;
  for (int i = 0; i < 3; ++i) need += strnlen(fields[i], limits[i]) + 1;
  // The first test keeps the unsigned subtraction from wrapping round.
  if (capacity < length || capacity - length < need) return ENOBUFS;
  unsigned char* at = out + length;
  Put16(at + 0, 2);
  Put16(at + 2, m.fromNode);
  Put16(at + 4, m.toNode);
  Put16(at + 6, m.fromNet);
  Put16(at + 8, m.toNet);
  Put16(at + 10, m.attribute);
  Put16(at + 12, m.cost);
  at += 14;
  std::memset(at, 0, 20);
  std::memcpy(at, m.date, strnlen(m.date, kPackedDateLimit));
  at += 20;
  for (int i = 0; i < 3; ++i) {
    const std::size_t n = strnlen(fields[i], limits[i]);
    std::memcpy(at, fields[i], n);
    at[n] = 0;
    at += n + 1;
  }
  // An empty message may have a null text, which memcpy must not be given even for 0 bytes.
  if (m.textLength > 0) std::memcpy(at, m.text, m.textLength);
  at[m.textLength] = 0;
  length += need;
  return 0;
}

int AppendPacketEnd(unsigned char* out, std::size_t capacity,
                    std::size_t& length) {
  if (capacity < length || capacity - length < 2) return ENOBUFS;
  // The zeros stand where the next message's type would, which is how Message knows the end.
  out[length] = out[length + 1] = 0;
  length += 2;
  return 0;
}

int FilePacketSource::Read(unsigned char* out, std::size_t size,
                           std::size_t& got) {
  for (;;) {
    const ssize_t n = read(fd_, out, size);
    if (n < 0 && errno == EINTR) continue;
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n < 0 ? (errno != 0 ? errno : EIO) : 0;
  }
}

// On false, the bytes that did arrive still stand from next_ to end_, and Field makes use of them.
// `want` must not exceed the buffer's size.
bool PacketReader::Have(std::size_t want) {
  if (end_ - next_ >= want) return true;
  // Moves the unread bytes to the front to make room, so a pointer into buffer_ taken before a
  // call to Have may no longer fit.
  std::memmove(buffer_, buffer_ + next_, end_ - next_);
  end_ -= next_;
  next_ = 0;
  while (end_ < want) {
    std::size_t got = 0;
    readError_ = source_->Read(buffer_ + end_, sizeof buffer_ - end_, got);
    if (readError_ != 0 || got == 0) return false;
    end_ += got;
  }
  return true;
}

int PacketReader::Start(int fd, PacketHeader& header, PacketStep& step) {
  // Kept in a member because source_ goes on pointing at it in later calls to Next.
  file_ = FilePacketSource(fd);
  return Start(file_, header, step);
}

int PacketReader::Start(PacketSource& source, PacketHeader& header,
                        PacketStep& step) {
  source_ = &source;
  readError_ = 0;
  // Drops bytes left from an earlier packet, so one reader can serve several in turn.
  next_ = end_ = 0;
  if (!Have(kPacketHeaderSize)) {
    step = PacketStep::kCutShort;
    return readError_;
  }
  unsigned char raw[kPacketHeaderSize];
  std::memcpy(raw, buffer_, sizeof raw);
  next_ = kPacketHeaderSize;
  step = ReadPacketHeader(raw, header) ? PacketStep::kMessage
                                       : PacketStep::kGarbled;
  return 0;
}

PacketStep PacketReader::Field(char* out, std::size_t limit) {
  // A field and its NUL fit in the buffer whole, or it is too long.
  Have(limit + 1);
  // Have's answer is not needed: near the file's end a short field can be whole with fewer than
  // limit + 1 bytes left.
  const std::size_t there = end_ - next_;
  const std::size_t look = there < limit + 1 ? there : limit + 1;
  const void* nul = std::memchr(buffer_ + next_, 0, look);
  if (nul == nullptr) {
    // With a limit of 35, 36 bytes without a NUL are too long a field; fewer mean that the file
    // ended first.
    return look == limit + 1 ? PacketStep::kGarbled : PacketStep::kCutShort;
  }
  const std::size_t n = static_cast<std::size_t>(
      static_cast<const unsigned char*>(nul) - (buffer_ + next_));
  std::memcpy(out, buffer_ + next_, n);
  out[n] = '\0';
  next_ += n + 1;
  return PacketStep::kMessage;
}

// Goes through the text one bufferful at a time until its NUL, copying into text_ only while there
// is room.
PacketStep PacketReader::Text(PackedMessage& m) {
  m.text = text_;
  m.textLength = 0;
  for (;;) {
    if (next_ == end_ && !Have(1)) return PacketStep::kCutShort;
    const std::size_t there = end_ - next_;
    const void* nul = std::memchr(buffer_ + next_, 0, there);
    const std::size_t n =
        nul == nullptr
            ? there
            : static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                       (buffer_ + next_));
    const std::size_t room = kKeptTextLimit - m.textLength;
    const std::size_t kept = n < room ? n : room;
    std::memcpy(text_ + m.textLength, buffer_ + next_, kept);
    m.textLength += kept;
    // Passes over all `n` bytes, kept or not, or the next message would be looked for inside this
    // text.
    next_ += n;
    if (nul != nullptr) {
      ++next_;
      return PacketStep::kMessage;
    }
  }
}

int PacketReader::Next(PackedMessage& m, PacketStep& step) {
  step = Message(m);
  return readError_;
}

PacketStep PacketReader::Message(PackedMessage& m) {
  // Asks for two bytes only, as the end mark may be the last in the file.
  if (!Have(2)) return PacketStep::kCutShort;
  const std::uint16_t type = Get16(buffer_ + next_);
  if (type == 0) {
    next_ += 2;
    return PacketStep::kEnd;
  }
  if (type != 2) return PacketStep::kGarbled;
  if (!Have(14 + 20)) return PacketStep::kCutShort;
  // The type is not yet consumed, so these offsets count from it. Taken after Have, which may move
  // the bytes.
  const unsigned char* at = buffer_ + next_;
  m.fromNode = Get16(at + 2);
  m.toNode = Get16(at + 4);
  m.fromNet = Get16(at + 6);
  m.toNet = Get16(at + 8);
  m.attribute = Get16(at + 10);
  m.cost = Get16(at + 12);
  // The date is a fixed field of 20 bytes; what follows its NUL is padding.
  std::memcpy(m.date, at + 14, kPackedDateLimit);
  m.date[kPackedDateLimit] = '\0';
  next_ += 14 + 20;
  // Each field starts where the last one stopped, so the first failure ends the message, with `m`
  // partly filled.
  PacketStep step = Field(m.toUser, kToUserLimit);
  if (step == PacketStep::kMessage) step = Field(m.fromUser, kFromUserLimit);
  if (step == PacketStep::kMessage) step = Field(m.subject, kSubjectLimit);
  if (step == PacketStep::kMessage) step = Text(m);
  return step;
}
