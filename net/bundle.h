#pragma once

#include <cstddef>
#include <cstdint>

#include "net/packet.h"

/// What a file of mail is, by the bytes it starts with.
enum class MailKind : unsigned char {
  kPacket,   ///< anything else: read as a packet
  kZip,      ///< a ZIP bundle, as tossers pack a link's mail
  kArchive,  ///< another archive (ARC, ARJ, LHA, RAR, 7z): never opened
};

/// How many of a file's first bytes MailKindOf looks at: a packet's
/// header.
inline constexpr std::size_t kMailMagicSize = kPacketHeaderSize;

/// The kind of the file whose first `length` bytes are `head`: a ZIP by
/// its magic, then a packet by its header, then another archive by its
/// magic (an ARC's first byte may start a packet too); for kArchive, the
/// archive's name ("ARJ") into `name`.
MailKind MailKindOf(const unsigned char* head, std::size_t length,
                    const char*& name);

/// The most members a bundle may hold.
inline constexpr int kBundleMemberLimit = 64;

/// The most bytes all of a bundle's members may unpack to: no more than a
/// packet may hold, so a bundle needs no more room among the ids than one
/// packet does, and a ZIP bomb is bad input.
inline constexpr std::uint64_t kBundleUnpackedLimit =
    static_cast<std::uint64_t>(kPacketSizeLimit);

/// The longest member's name kept, for the sysop only: never used as a
/// path.
inline constexpr std::size_t kMemberNameLimit = 63;

/// A bundle's file as minizip's I/O functions read it: by offset, from a
/// descriptor.
struct BundleFile {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t at = 0;  ///< where the next read starts
  int error = 0;         ///< the errno of a read that failed, or 0
};

/// A ZIP bundle, read through minizip on zlib from a file's descriptor by
/// minizip's own I/O functions: no path, no temporary file, no shell. Each
/// member is read as a packet, unpacked as it is read, never more than
/// kBundleUnpackedLimit bytes in all.
class BundleReader {
 public:
  BundleReader() = default;
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;
  ~BundleReader() { Close(); }

  /// Opens the bundle of `size` bytes open on `fd` (which stays the
  /// caller's, read by offset) and looks at every member's entry: true
  /// when it can be read; false with why into `why` (no ZIP, more than
  /// kBundleMemberLimit members, more than kBundleUnpackedLimit unpacked,
  /// an encrypted member or one of a method zlib lacks). A read of the file
  /// that fails sets `readError` (an errno) and returns false.
  bool Open(int fd, std::uint64_t size, char (&why)[128], int& readError);

  /// Moves to the next member, the first after Open: true while there is
  /// one, its name (cut, for the sysop) into `name`. False at the end, or
  /// with `why` set when the next cannot be opened.
  bool Next(char (&name)[kMemberNameLimit + 1], char (&why)[128]);

  /// The member moved to, as a packet's bytes: it ends early, and damaged()
  /// says so, where it cannot be unpacked or would pass the bound.
  PacketSource& member() { return member_; }

  /// True when the member read last could not be unpacked whole (damaged
  /// data, a wrong checksum, the bound passed): why into `why`.
  bool damaged(char (&why)[128]) const;

  /// Closes the bundle; harmless when none is open.
  void Close();

  /// Bytes unpacked so far, over every member.
  std::uint64_t unpacked() const { return unpacked_; }

 private:
  // A member's bytes, as minizip unpacks them.
  class Member final : public PacketSource {
   public:
    explicit Member(BundleReader& bundle) : bundle_(bundle) {}
    int Read(unsigned char* out, std::size_t size, std::size_t& got) override;

   private:
    BundleReader& bundle_;
  };

  void CloseMember();

  void* zip_ = nullptr;  // minizip's unzFile
  BundleFile file_;
  Member member_{*this};
  bool first_ = true;
  bool memberOpen_ = false;
  bool memberDamaged_ = false;
  bool memberOver_ = false;  // the bound passed
  std::uint64_t unpacked_ = 0;
};
