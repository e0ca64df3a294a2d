/*
 * Tells what a mail file is from its first bytes, and unpacks a ZIP bundle through minizip, whose
 * I/O callbacks read a borrowed descriptor. Open checks the directory's entries before anything is
 * unpacked; the caller then repeats Next, reads member() until it gives no bytes, and asks
 * damaged() before the following Next, which clears that answer. The callbacks keep their offset
 * and read error in file_, where Open and Member::Read look to tell a failing disk from a bad
 * bundle. The count of unpacked bytes runs on across members, so the bound covers the bundle as a
 * whole.
 */
#include "net/bundle.h"

#include <minizip/unzip.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

bool StartsWith(const unsigned char* head, std::size_t length,
                const char* magic, std::size_t size) {
  return length >= size && std::memcmp(head, magic, size) == 0;
}

// minizip's I/O functions, on the descriptor of the bundle's file: read by
// offset, never written.
struct Io {
  // The path is ignored: the BundleFile given as opaque becomes the stream that the other
  // callbacks receive.
  static voidpf Open(voidpf opaque, const void*, int) { return opaque; }

  // Reads until `size` bytes are in or the file's stated size is reached. A short count alone does
  // not tell why: the error stays 0 at the end of the file and holds an errno after a failed read.
  static uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* file = static_cast<BundleFile*>(stream);
    uLong done = 0;
    while (done < size && file->at < file->size) {
      const ssize_t got = pread(file->fd, static_cast<char*>(buf) + done,
                                size - done, static_cast<off_t>(file->at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) file->error = errno != 0 ? errno : EIO;
      if (got <= 0) break;
      done += static_cast<uLong>(got);
      file->at += static_cast<std::uint64_t>(got);
    }
    return done;
  }

  static uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }

  static ZPOS64_T Tell(voidpf, voidpf stream) {
    return static_cast<BundleFile*>(stream)->at;
  }

  // The offset is unsigned, so a seek only goes forward from its base, and never past the file's
  // size. The first test keeps the subtraction from wrapping: in a file of 100 bytes, offset 1
  // from the end compares 100 with 99 and is refused, while offset 0 lands on 100.
  static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<BundleFile*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        break;
      case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->at;
        break;
      case ZLIB_FILEFUNC_SEEK_END:
        base = file->size;
        break;
      default:
        return -1;
    }
    if (offset > file->size || base > file->size - offset) return -1;
    file->at = base + offset;
    return 0;
  }

  // Closes nothing, because the descriptor belongs to whoever called Open.
  static int Close(voidpf, voidpf) { return 0; }

  static int Error(voidpf, voidpf stream) {
    return static_cast<BundleFile*>(stream)->error;
  }
};

void Say(char (&why)[128], const char* what) {
  std::snprintf(why, sizeof why, "%s", what);
}

}  // namespace

MailKind MailKindOf(const unsigned char* head, std::size_t length,
                    const char*& name) {
  name = "";
  // The escapes are octal, so \7\10 stands for the bytes 7 and 8.
  for (const char* zip : {"PK\3\4", "PK\5\6", "PK\7\10"}) {
    if (StartsWith(head, length, zip, 4)) return MailKind::kZip;
  }
  // A shorter head cannot hold a packet header, so it goes straight on to the archive magics.
  if (length >= kPacketHeaderSize) {
    unsigned char raw[kPacketHeaderSize];
    std::memcpy(raw, head, sizeof raw);
    PacketHeader header;
    if (ReadPacketHeader(raw, header)) return MailKind::kPacket;
  }
  struct Magic {
    const char* name;
    const char* bytes;
    std::size_t size;
    std::size_t at;
  };
  static constexpr Magic kMagics[] = {
      {"RAR", "Rar!\x1a\x07", 6, 0}, {"7z", "7z\xbc\xaf\x27\x1c", 6, 0},
      {"ARJ", "\x60\xea", 2, 0},     {"LHA", "-lh", 3, 2},
      {"LHA", "-lz", 3, 2},
  };
  for (const Magic& magic : kMagics) {
    // The length is compared with the offset first, so that the subtraction cannot wrap. LHA's
    // bytes start at offset 2, after two bytes that vary.
    if (length >= magic.at &&
        StartsWith(head + magic.at, length - magic.at, magic.bytes,
                   magic.size)) {
      name = magic.name;
      return MailKind::kArchive;
    }
  }
  // ARC: its marker, then a method from 1 to 20 (0 ends an archive).
  if (length >= 2 && head[0] == 0x1A && head[1] >= 1 && head[1] <= 20) {
    name = "ARC";
    return MailKind::kArchive;
  }
  return MailKind::kPacket;
}

bool BundleReader::Open(int fd, std::uint64_t size, char (&why)[128],
                        int& readError) {
  Close();
  readError = 0;
  file_ = BundleFile{fd, size, 0, 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = Io::Open;
  io.zread_file = Io::Read;
  io.zwrite_file = Io::Write;
  io.ztell64_file = Io::Tell;
  io.zseek64_file = Io::Seek;
  io.zclose_file = Io::Close;
  io.zerror_file = Io::Error;
  // minizip keeps this pointer until the bundle is closed, so file_ must stay at its address; the
  // reader cannot be copied.
  io.opaque = &file_;
  unzFile zip = unzOpen2_64(&file_, &io);
  // A nonzero readError means the file could not be read; with 0 the bundle itself is at fault,
  // and `why` says how.
  const auto fail = [&](const char* what) {
    readError = file_.error;
    Say(why, what);
    Close();
    return false;
  };
  if (zip == nullptr) return fail("a ZIP bundle that cannot be opened");
  // Stored before the checks, so that the Close in fail releases the handle.
  zip_ = zip;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    return fail("a ZIP bundle whose directory cannot be read");
  }
  if (global.number_entry > static_cast<ZPOS64_T>(kBundleMemberLimit)) {
    return fail("a ZIP bundle of over 64 members");
  }
  // Every member's entry before any is unpacked: what it says it unpacks
  // to is bounded here, what it does as it is read.
  std::uint64_t total = 0;
  int members = 0;
  for (int step = unzGoToFirstFile(zip); step == UNZ_OK;
       step = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      return fail("a ZIP bundle whose directory cannot be read");
    }
    // Counted again on the walk, rather than resting on the number the directory states.
    if (++members > kBundleMemberLimit) {
      return fail("a ZIP bundle of over 64 members");
    }
    // Bit 0 of the flags marks an encrypted member.
    if ((info.flag & 1) != 0) return fail("a ZIP bundle with an encrypted member");
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
      return fail("a ZIP bundle packed by a method other than deflate");
    }
    // The total never passes the bound, so the subtraction cannot wrap where a sum could. With 5
    // MB counted of 8, a member of 4 MB exceeds the 3 left and is refused.
    if (info.uncompressed_size > kBundleUnpackedLimit - total) {
      return fail("a ZIP bundle that unpacks to over 8 MB");
    }
    total += info.uncompressed_size;
  }
  // The walk also stops when a step fails, so a read error is looked for once more here.
  if (file_.error != 0) return fail("a ZIP bundle that cannot be read");
  first_ = true;
  unpacked_ = 0;
  return true;
}

bool BundleReader::Next(char (&name)[kMemberNameLimit + 1], char (&why)[128]) {
  why[0] = '\0';
  name[0] = '\0';
  if (zip_ == nullptr) return false;
  unzFile zip = static_cast<unzFile>(zip_);
  CloseMember();
  const int step = first_ ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
  first_ = false;
  if (step == UNZ_END_OF_LIST_OF_FILE) return false;
  unz_file_info64 info{};
  if (step != UNZ_OK ||
      unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0,
                              nullptr, 0) != UNZ_OK) {
    Say(why, "a ZIP bundle whose directory cannot be read");
    return false;
  }
  // minizip adds no end byte to a name that fills the buffer.
  name[kMemberNameLimit] = '\0';
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    Say(why, "a member of the ZIP bundle cannot be unpacked");
    return false;
  }
  memberOpen_ = true;
  memberDamaged_ = memberOver_ = false;
  return true;
}

// Returns an errno only when the bundle's file cannot be read. Damage and a passed bound look like
// the member's end here, and damaged() tells them apart from a real one.
int BundleReader::Member::Read(unsigned char* out, std::size_t size,
                               std::size_t& got) {
  BundleReader& b = bundle_;
  got = 0;
  if (!b.memberOpen_) return 0;
  // One byte past the bound is enough to tell it was passed.
  const std::uint64_t left = kBundleUnpackedLimit - b.unpacked_;
  std::size_t want = size;
  if (want > left + 1) want = static_cast<std::size_t>(left + 1);
  // Keeps the count within minizip's unsigned argument and int result; a caller that wants more
  // reads again.
  if (want > 1u << 20) want = 1u << 20;
  const int n = unzReadCurrentFile(static_cast<unzFile>(b.zip_), out,
                                   static_cast<unsigned>(want));
  if (n < 0) {
    if (b.file_.error != 0) return b.file_.error;
    b.memberDamaged_ = true;  // damaged data, or a file cut short
    b.CloseMember();
    return 0;
  }
  // Closing at the end has the checksum compared now, so damaged() can answer as soon as a read
  // gives no bytes.
  if (n == 0) {
    b.CloseMember();
    return 0;
  }
  // With 10 bytes left, 11 are asked for: if 11 come, 10 are handed on and the member counts as
  // over. A bundle that ends exactly on the bound gets 0 here and passes.
  if (static_cast<std::uint64_t>(n) > left) {
    b.memberOver_ = b.memberDamaged_ = true;
    got = static_cast<std::size_t>(left);
    b.unpacked_ = kBundleUnpackedLimit;
    b.CloseMember();
    return 0;
  }
  b.unpacked_ += static_cast<std::uint64_t>(n);
  got = static_cast<std::size_t>(n);
  return 0;
}

bool BundleReader::damaged(char (&why)[128]) const {
  if (!memberDamaged_) return false;
  Say(why, memberOver_ ? "a ZIP bundle that unpacks to over 8 MB"
                       : "a member of the ZIP bundle is damaged");
  return true;
}

void BundleReader::CloseMember() {
  if (!memberOpen_) return;
  memberOpen_ = false;
  // Its checksum is checked once it was read to its end.
  if (unzCloseCurrentFile(static_cast<unzFile>(zip_)) == UNZ_CRCERROR) {
    memberDamaged_ = true;
  }
}

// The member goes first, as closing it still needs the bundle's handle.
void BundleReader::Close() {
  CloseMember();
  if (zip_ != nullptr) unzClose(static_cast<unzFile>(zip_));
  zip_ = nullptr;
}
