// A ZIP bundle of any bytes, as a tosser might pack a link's mail or another
// board might forge one: the reader opens no more than the bundle's bound of
// members, unpacks no more than its bound of bytes, reads each member as a
// packet that stops at its first damage, and never uses a member's name but
// to say it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/bundle.h"
#include "net/packet.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

BundleReader bundle;
PacketReader reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const int fd = memfd_create("bundle", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char why[128];
  int readError = 0;
  if (bundle.Open(fd, size, why, readError)) {
    char name[kMemberNameLimit + 1];
    int members = 0;
    while (bundle.Next(name, why)) {
      Require(++members <= kBundleMemberLimit);
      Require(std::strlen(name) <= kMemberNameLimit);
      PacketHeader header;
      PacketStep step = PacketStep::kEnd;
      if (reader.Start(bundle.member(), header, step) != 0) break;
      PackedMessage m;
      while (step == PacketStep::kMessage &&
             reader.Next(m, step) == 0 && step == PacketStep::kMessage) {
        Require(m.textLength <= kKeptTextLimit);
      }
      Require(bundle.unpacked() <= kBundleUnpackedLimit);
      char damage[128];
      if (bundle.damaged(damage)) Require(damage[0] != '\0');
    }
    bundle.Close();
  } else {
    Require(readError == 0 && why[0] != '\0');
  }
  close(fd);
  return 0;
}
