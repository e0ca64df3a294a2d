#include "net/post_packet.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "files/temporary_file.h"
#include "net/echo_message.h"
#include "net/packet.h"

std::size_t MakePostPacket(const NetSettings& s, const PendingPost& post,
                           long long now,
                           unsigned char (&out)[kPostPacketCapacity]) {
  PacketHeader header;
  header.from = s.address;
  header.to = s.uplink;
  std::memcpy(header.password, s.password, sizeof header.password);
  header.time = now;
  unsigned char raw[kPacketHeaderSize];
  WritePacketHeader(header, raw);
  std::memcpy(out, raw, sizeof raw);
  std::size_t length = sizeof raw;

  EchoPost echo;
  echo.area = s.area;
  echo.address = s.address;
  echo.serial = post.serial;
  echo.utcOffsetMinutes = post.utcOffsetMinutes;
  echo.text = post.entry.text;
  echo.origin = s.origin;
  char text[512];
  PackedMessage m;
  m.fromNode = s.address.node;
  m.fromNet = s.address.net;
  m.toNode = s.uplink.node;
  m.toNet = s.uplink.net;
  FormatPackedDate(post.time + post.utcOffsetMinutes * 60LL, m.date);
  std::snprintf(m.toUser, sizeof m.toUser, "All");
  std::snprintf(m.fromUser, sizeof m.fromUser, "%.35s", post.entry.name);
  std::snprintf(m.subject, sizeof m.subject, "%s", kPostSubject);
  m.text = text;
  m.textLength = WriteEchoText(echo, text, sizeof text);
  if (m.textLength == 0 || AppendPackedMessage(m, out, sizeof out, length) != 0 ||
      AppendPacketEnd(out, sizeof out, length) != 0) {
    return 0;
  }
  return length;
}

namespace {

// How many names a post tries before it gives up: another wall writing into
// the same inbound may have taken the first.
constexpr int kPostNames = 16;

// The packet's name for the `k`th try: the serial, then others made from it,
// the same for each run, so a post written before is found again.
void PostName(unsigned long serial, int k, char (&name)[32]) {
  const unsigned long mixed =
      (serial ^ (static_cast<unsigned long>(k) * 0x9E3779B1UL)) & 0xFFFFFFFFUL;
  std::snprintf(name, sizeof name, "%08lx.pkt", mixed);
}

// True when the packet `name` in `dir` carries the message `msgId`: this
// post, written by a run before.
bool Carries(int dir, const char* name, const char* msgId) {
  // Never waiting on a FIFO of the name, which carries nothing.
  const int fd =
      openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  char bytes[kPostPacketCapacity];
  const ssize_t got = read(fd, bytes, sizeof bytes);
  close(fd);
  char line[kMsgIdLimit + 16];
  const int n = std::snprintf(line, sizeof line, "\001MSGID: %s\r", msgId);
  return got > 0 && memmem(bytes, static_cast<std::size_t>(got), line,
                           static_cast<std::size_t>(n)) != nullptr;
}

// Gives the written file `temporary` the name `name` unless that is taken
// (EEXIST). Where the file system cannot refuse to replace, the look just
// before stands in.
int TakeName(int dir, const char* temporary, const char* name) {
  if (renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat there {};
  if (fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(dir, temporary, dir, name) == 0 ? 0 : errno;
}

// A post's own temporary file, as CreateTemporaryFile names it for the
// serial: ".SSSSSSSS.tmp." and its writer's tag.
bool IsPostTemporary(const char* entry, const void*) {
  if (entry[0] != '.') return false;
  for (int i = 1; i <= 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return std::strncmp(entry + 9, ".tmp.", 5) == 0;
}

}  // namespace

int WritePostPacket(int send, const NetSettings& s, const PendingPost& post,
                    long long now) {
  char msgId[kMsgIdLimit + 1];
  FormatMsgId(s.address, post.serial, msgId);
  char name[32];
  for (int k = 0; k < kPostNames; ++k) {
    PostName(post.serial, k, name);
    if (Carries(send, name, msgId)) return 0;
  }
  // Written whole and synced under a name no tosser takes, then named.
  unsigned char packet[kPostPacketCapacity];
  const std::size_t length = MakePostPacket(s, post, now, packet);
  if (length == 0) return ENOBUFS;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08lx", post.serial & 0xFFFFFFFFUL);
  char temporary[NAME_MAX + 1];
  errno = 0;
  const int fd = CreateTemporaryFile(send, serial, 0644, temporary);
  if (fd < 0) return LastError();
  int error = WriteAll(fd, reinterpret_cast<const char*>(packet), length);
  if (error == 0 && fsync(fd) != 0) error = LastError();
  for (int k = 0; error == 0 && k < kPostNames; ++k) {
    PostName(post.serial, k, name);
    error = TakeName(send, temporary, name);
    if (error == 0) break;
    if (error == EEXIST && k + 1 < kPostNames) error = 0;
  }
  if (error != 0) unlinkat(send, temporary, 0);
  // Unlocked only once named or gone: a sweep takes none of it for a dead
  // post's.
  close(fd);
  if (error == 0 && fsync(send) != 0) error = LastError();
  return error;
}

int SendQueuedPosts(const char* folder, const NetSettings& settings,
                    long long now, NetState& state, int& sent) {
  sent = 0;
  if (state.postCount == 0) return 0;
  char path[PATH_MAX];
  if (const int error = PathIn(folder, settings.send, path)) return error;
  const int send = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (send < 0) return LastError();
  // What a post killed while it wrote left behind.
  ClearDeadFiles(send, IsPostTemporary, nullptr);
  int error = 0;
  while (sent < state.postCount && error == 0) {
    const PendingPost& post = state.posts[sent];
    error = WritePostPacket(send, settings, post, now);
    if (error != 0) break;
    ++sent;
    // Its row, for --list: sent now.
    char msgId[kMsgIdLimit + 1];
    FormatMsgId(settings.address, post.serial, msgId);
    for (int r = 0; r < state.rowCount; ++r) {
      if (std::strcmp(state.rows[r].msgId, msgId) == 0) state.rows[r].sent = now;
    }
  }
  close(send);
  std::memmove(state.posts, state.posts + sent,
               sizeof state.posts[0] *
                   static_cast<std::size_t>(state.postCount - sent));
  state.postCount -= sent;
  return error;
}
