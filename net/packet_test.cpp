/*
 * Checks the packet format in both directions, with bytes made by the writing functions
 * themselves. The header test compares a written header with fixed offsets, then patches single
 * words and reads it back. The reader test joins a header, messages and an end mark, cuts or
 * spoils the result, and runs PacketReader over it from a file in memory. Header and Message build
 * the pieces as strings, so a case can be put together with + and substr.
 */
#include "net/packet.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file in memory holding `bytes`, read from its start.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes)
      : fd_(memfd_create("packet", 0)) {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    // Writing left the offset at the end, and the reader starts from where the descriptor stands.
    lseek(fd_, 0, SEEK_SET);
  }
  // The reader does not close the descriptor, so it is closed here.
  ~MemoryFile() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The length is given because the header is full of zero bytes.
std::string Header(const PacketHeader& h) {
  unsigned char raw[kPacketHeaderSize];
  WritePacketHeader(h, raw);
  return std::string(reinterpret_cast<char*>(raw), sizeof raw);
}

// `from` is copied with strcpy, so it must be at most 35 characters.
std::string Message(const char* from, const std::string& text) {
  PackedMessage m;
  m.fromNode = 100;
  m.fromNet = 1;
  m.toNode = 100;
  m.toNet = 1;
  std::strcpy(m.date, "24 Dec 26  04:05:06");
  std::strcpy(m.toUser, "All");
  std::strcpy(m.fromUser, from);
  std::strcpy(m.subject, "QUIPWALL");
  m.text = text.data();
  m.textLength = text.size();
  // 256 is ample: fixed parts of 35 bytes, "All" with 4, "QUIPWALL" with 9 and a handle of up to
  // 36 make 84.
  std::vector<unsigned char> out(text.size() + 256);
  std::size_t length = 0;
  EXPECT_EQ(AppendPackedMessage(m, out.data(), out.size(), length), 0);
  return std::string(reinterpret_cast<char*>(out.data()), length);
}

// Without the 2 the string would stop at the first NUL and be empty.
const std::string kEnd("\0\0", 2);

TEST(PacketHeader, TypeTwoPlusFieldsTrustedOnlyWhenTheCopyMatches) {
  PacketHeader point;
  point.from = {21, 1, 100, 1};
  point.to = {21, 1, 100, 0};
  std::strcpy(point.password, "WALLPW");
  point.time = 1798084800;  // 2026-12-24T04:00:00Z
  const std::string written = Header(point);
  // The offsets other programs read.
  struct Offset {
    std::size_t at;
    unsigned value;
  } offsets[] = {
      {0x00, 100}, {0x02, 100}, {0x04, 2026},   {0x06, 11}, {0x08, 24},
      {0x0A, 4},   {0x12, 2},   {0x14, 0xFFFF}, {0x16, 1},  {0x22, 21},
      {0x24, 21},  {0x26, 1},   {0x2C, 1},      {0x2E, 21}, {0x30, 21},
      {0x32, 1},   {0x34, 0},
  };
  // Each value is put together low byte first. The sender is a point, so 0x14 holds 0xFFFF and its
  // net, 1, stands at 0x26.
  for (const Offset& o : offsets) {
    const auto* b = reinterpret_cast<const unsigned char*>(written.data());
    EXPECT_EQ(b[o.at] | (b[o.at + 1] << 8), static_cast<int>(o.value))
        << "offset " << o.at;
  }
  EXPECT_EQ(written.substr(0x1A, 8), std::string("WALLPW\0\0", 8));
  // High byte first, unlike the word at 0x2C, so the loop above cannot check it.
  EXPECT_EQ(written.substr(0x28, 2), std::string("\0\1", 2));

  struct Case {
    const char* why;
    std::size_t patchAt;  // 0: no patch
    std::string patch;
    bool ok, plus;
    FtnAddress from;
  } cases[] = {
      // As written: a point, its net from auxNet.
      {"type 2+", 0, "", true, true, {21, 1, 100, 1}},
      // The copy no longer matches: plain Type 2, no point, net as written.
      {"copy differs",
       0x28,
       std::string("\0\0", 2),
       true,
       false,
       {21, 0xFFFF, 100, 0}},
      {"capability off",
       0x2C,
       std::string("\0\0", 2),
       true,
       false,
       {21, 0xFFFF, 100, 0}},
      // Not type 2 at all.
      {"type 3", 0x12, std::string("\3\0", 2), false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = written;
    // The patch replaces as many bytes as it has, so the later offsets stay put.
    if (c.patchAt != 0) bytes.replace(c.patchAt, c.patch.size(), c.patch);
    unsigned char raw[kPacketHeaderSize];
    std::memcpy(raw, bytes.data(), sizeof raw);
    PacketHeader read;
    ASSERT_EQ(ReadPacketHeader(raw, read), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(read.plus, c.plus);
    EXPECT_TRUE(read.from == c.from);
    // The same in both readings: the zone is written in both places, and the point is 0 anyway.
    EXPECT_TRUE(read.to == (FtnAddress{21, 1, 100, 0}));
    EXPECT_STREQ(read.password, "WALLPW");
  }
}

TEST(PacketReader, KeepsWholeMessagesBeforeDamage) {
  PacketHeader node;
  node.from = {21, 1, 101, 0};
  node.to = {21, 1, 100, 0};
  const std::string head = Header(node);
  const std::string one = Message("ann", "AREA:QUIPWALL\rhello\r");
  // Longer than kKeptTextLimit, so it shows that the reader finds the end of a text it keeps only
  // in part.
  const std::string two = Message("bob", std::string(40000, 'x'));
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> from;  // the messages read whole
    // The step that ends the reading. Cut to 36 bytes, the second message has its 34 fixed ones
    // and "Al" with no NUL: cut short. With 80 letters in place of the name, no NUL comes within
    // 36 bytes: garbled.
    PacketStep last;
  } cases[] = {
      {"whole", head + one + two + kEnd, {"ann", "bob"}, PacketStep::kEnd},
      {"no end", head + one, {"ann"}, PacketStep::kCutShort},
      {"cut in a text",
       head + one + two.substr(0, 30000),
       {"ann"},
       PacketStep::kCutShort},
      {"cut in a name",
       head + one + two.substr(0, 36),
       {"ann"},
       PacketStep::kCutShort},
      {"junk after",
       head + one + std::string("\7\0junk", 6),
       {"ann"},
       PacketStep::kGarbled},
      {"name too long",
       head + one + two.substr(0, 34) + std::string(80, 'n'),
       {"ann"},
       PacketStep::kGarbled},
      {"no header", head.substr(0, 57), {}, PacketStep::kCutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryFile file(c.bytes);
    auto owned = std::make_unique<PacketReader>();  // its buffer is large
    PacketReader& reader = *owned;
    PacketHeader header;
    PacketStep step = PacketStep::kEnd;
    ASSERT_EQ(reader.Start(file.fd(), header, step), 0);
    std::vector<std::string> from;
    PackedMessage m;
    // With 57 bytes, one fewer than a header, Start itself gives kCutShort and the loop is never
    // entered.
    while (step == PacketStep::kMessage) {
      ASSERT_EQ(reader.Next(m, step), 0);
      // Must come before `m` is used: in "cut in a text" the name "bob" is already in it, though
      // the message is not whole.
      if (step != PacketStep::kMessage) break;
      // Copied into a string, as the next call to Next overwrites `m`.
      from.push_back(m.fromUser);
      if (from.back() == "ann") {
        EXPECT_EQ(std::string(m.text, m.textLength), "AREA:QUIPWALL\rhello\r");
        EXPECT_STREQ(m.date, "24 Dec 26  04:05:06");
      } else {
        EXPECT_EQ(m.textLength, kKeptTextLimit);  // the rest passed over
      }
    }
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(step, c.last);
  }
}

}  // namespace
