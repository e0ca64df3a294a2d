#pragma once

#include <cstddef>
#include <cstdint>

#include "net/ftn_address.h"

/// A packet's header, as the wall writes and reads it.
struct PacketHeader {
  FtnAddress from;        ///< the sender: for a board's outbound, the uplink
  FtnAddress to;          ///< the address it is for
  char password[9] = {};  ///< up to 8 characters, NUL-padded
  /// When made, UTC, in seconds since 1970 (written; read back only as the
  /// fields say).
  long long time = 0;
  bool plus = false;  ///< read as Type 2+: its capability word matched
};

/// The header's length, and where the first packed message starts.
inline constexpr std::size_t kPacketHeaderSize = 58;

/// The largest packet read: a larger one is refused before it is read.
inline constexpr long long kPacketSizeLimit = 8LL * 1024 * 1024;

/// Writes a Type 2+ header into `out`.
void WritePacketHeader(const PacketHeader& header,
                       unsigned char (&out)[kPacketHeaderSize]);

/// Reads a header: Type 2+ when the capability word matches its copy (the
/// zones, points and a point's net in auxNet taken from there), else plain
/// Type 2 (the zones at 0x22 and 0x24, no points). False when it is no
/// packet of type 2.
bool ReadPacketHeader(const unsigned char (&in)[kPacketHeaderSize],
                      PacketHeader& header);

/// The limits of a packed message's fields, without their NUL.
inline constexpr std::size_t kPackedDateLimit = 19;
inline constexpr std::size_t kToUserLimit = 35;
inline constexpr std::size_t kFromUserLimit = 35;
inline constexpr std::size_t kSubjectLimit = 71;
/// How much of a message's text is kept; the rest is passed over.
inline constexpr std::size_t kKeptTextLimit = 16384;

/// One packed message, as read (every field terminated) or to write.
struct PackedMessage {
  std::uint16_t fromNode = 0, toNode = 0, fromNet = 0, toNet = 0;  ///< 2D
  std::uint16_t attribute = 0, cost = 0;   ///< as written; 0 from the wall
  char date[kPackedDateLimit + 1] = {};    ///< "DD Mon YY  HH:MM:SS"
  char toUser[kToUserLimit + 1] = {};      ///< "All" from the wall
  char fromUser[kFromUserLimit + 1] = {};  ///< the handle
  char subject[kSubjectLimit + 1] = {};    ///< what message readers list
  const char* text = nullptr;  ///< lines ended by CR; not terminated
  std::size_t textLength = 0;  ///< at most kKeptTextLimit when read
};

/// Appends `message` as a packed message to the `length` bytes at `out`
/// (room for `capacity`), each field cut to its limit. Returns 0, or
/// ENOBUFS when it does not fit. The text must hold no NUL.
int AppendPackedMessage(const PackedMessage& message, unsigned char* out,
                        std::size_t capacity, std::size_t& length);

/// Appends the packet's end, `00 00`. Returns 0, or ENOBUFS when it does
/// not fit.
int AppendPacketEnd(unsigned char* out, std::size_t capacity,
                    std::size_t& length);

/// What PacketReader found.
enum class PacketStep : unsigned char {
  kMessage,    ///< one whole message, in `message`
  kEnd,        ///< the `00 00` that ends the packet
  kCutShort,   ///< the file ends inside a message or before the end
  kGarbled,    ///< a message that does not start as one, or a field too long
};

/// Where a packet's bytes come from: a file, or a member of a bundle.
class PacketSource {
 public:
  /// Reads up to `size` bytes into `out`, `got` of them (0 at the end).
  /// Returns 0 or the errno of a failed read.
  virtual int Read(unsigned char* out, std::size_t size, std::size_t& got) = 0;

 protected:
  ~PacketSource() = default;
};

/// A file's bytes from where it stands, going on after a signal.
class FilePacketSource final : public PacketSource {
 public:
  /// The file open on `fd`, which stays the caller's.
  explicit FilePacketSource(int fd) : fd_(fd) {}
  int Read(unsigned char* out, std::size_t size, std::size_t& got) override;

 private:
  int fd_;
};

/// Reads a packet from a file, one message at a time, through a buffer of
/// its own: the memory used does not grow with the packet.
class PacketReader {
 public:
  /// Reads the header of the packet open on `fd` (which stays the
  /// caller's) from where it stands: `step` is kMessage when it is a packet
  /// of type 2, kCutShort when the file is shorter than a header, kGarbled
  /// when it is no such packet. Returns 0, or the errno of a failed read
  /// (`step` then says nothing).
  int Start(int fd, PacketHeader& header, PacketStep& step);

  /// The same from `source`, which must outlive the packet's reading.
  int Start(PacketSource& source, PacketHeader& header, PacketStep& step);

  /// The next message, valid until the next call, and in `step` what was
  /// found; after anything but kMessage the packet is done. Returns 0, or
  /// the errno of a failed read, which ends the packet too.
  int Next(PackedMessage& message, PacketStep& step);

 private:
  // Makes `want` bytes stand at next_ if the file has them; false at the end
  // (or on an error, readError_ then says which).
  bool Have(std::size_t want);
  // Takes a NUL-terminated field of at most `limit` bytes into `out`.
  PacketStep Field(char* out, std::size_t limit);
  PacketStep Text(PackedMessage& message);
  PacketStep Message(PackedMessage& message);

  FilePacketSource file_{-1};
  PacketSource* source_ = nullptr;
  int readError_ = 0;  // the errno of a failed read, or 0
  std::size_t next_ = 0;  // first unused byte of buffer_
  std::size_t end_ = 0;   // end of the bytes in buffer_
  char text_[kKeptTextLimit];
  unsigned char buffer_[65536];
};
