// A packet of any bytes, as another board's tosser might leave it: the
// reader stops at the first damage without reading past the bytes, every
// field it gives is terminated and within its limit, a header it reads as
// Type 2+ is written back as the same addresses, and the body's lines
// cleaned for the wall hold only bytes a caller could type.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/clean.h"
#include "net/echo_message.h"
#include "net/import_judge.h"
#include "net/packet.h"
#include "text/printable.h"
#include "wall/wall_list.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckCleaned(const char* in, std::size_t length, TextCharset charset,
                  std::size_t limit) {
  char out[128];
  const std::size_t n = CleanNetText(in, length, charset, out, limit);
  Require(n <= limit && out[n] == '\0');
  for (std::size_t i = 0; i < n; ++i) {
    Require(IsPrintableByte(static_cast<unsigned char>(out[i])));
  }
  Require(n == 0 || out[n - 1] != ' ');
}

PacketReader reader;
EchoText text;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const int fd = memfd_create("packet", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  PacketHeader header;
  PacketStep step = PacketStep::kEnd;
  if (reader.Start(fd, header, step) != 0) step = PacketStep::kEnd;
  // A point's net 0xFFFF (the point marker itself) is no net to write back.
  if (step == PacketStep::kMessage && header.plus &&
      header.from.net != 0xFFFF) {
    unsigned char raw[kPacketHeaderSize];
    WritePacketHeader(header, raw);
    PacketHeader again;
    Require(ReadPacketHeader(raw, again));
    Require(again.plus && again.from == header.from && again.to == header.to);
  }
  std::size_t consumed = kPacketHeaderSize;
  PackedMessage m;
  while (step == PacketStep::kMessage) {
    if (reader.Next(m, step) != 0 || step != PacketStep::kMessage) break;
    Require(std::strlen(m.fromUser) <= kFromUserLimit);
    Require(std::strlen(m.toUser) <= kToUserLimit);
    Require(std::strlen(m.subject) <= kSubjectLimit);
    Require(m.textLength <= kKeptTextLimit);
    consumed += 14 + 20 + std::strlen(m.toUser) + std::strlen(m.fromUser) +
                std::strlen(m.subject) + 3 + m.textLength + 1;
    Require(consumed <= size);
    ReadEchoText(m.text, m.textLength, text);
    Require(text.firstLineLength <= kEchoLineLimit);
    Require(std::strlen(text.msgId) <= kMsgIdLimit);
    CheckCleaned(m.fromUser, std::strlen(m.fromUser), text.charset, kNameLimit);
    CheckCleaned(text.firstLine, text.firstLineLength, text.charset,
                 kTextLimit);
    const long long now = 1798085106;
    Require(PostedTime(m.date, text.hasUtcOffset, text.utcOffsetMinutes, now) <=
            now + kAheadSeconds);
  }
  close(fd);
  return 0;
}
