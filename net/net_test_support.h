#pragma once

// Test support: a board on the network, with its door folder, its
// QUIPWALL.FTN and the folders the wall trades packets through, and the
// packets other boards send.

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "net/echo_message.h"
#include "net/import.h"
#include "net/packet.h"
#include "net/post_record.h"
#include "net/post_recording_store.h"
#include "net/state_file.h"
#include "tests/board_folder.h"
#include "tests/settings_text.h"
#include "wall/wall_store.h"

/// The network's state as the door's folder `folder` keeps it, read at
/// `now` (by default the clock's).
inline const NetState& StateIn(const std::string& folder, long long now = 0) {
  if (now == 0) now = static_cast<long long>(std::time(nullptr));
  static NetState state;
  state = NetState{};
  std::string text;
  if (FILE* f = std::fopen((folder + "/" + kNetStateFileName).c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
      text.append(chunk, n);
    }
    std::fclose(f);
  }
  StateDamage damage;
  ReadNetState(text.data(), text.size(), now, state, damage);
  return state;
}

/// How many of the callers' lines wait to be posted in the door's folder
/// `folder`: recorded by the door, or queued in the network's state.
inline int WaitingPosts(const std::string& folder) {
  int waiting = StateIn(folder).postCount;
  static PostRecords records;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 && records.Read(dir) == 0) waiting += records.count();
  if (dir >= 0) close(dir);
  return waiting;
}

/// `quipwall --import` in `folder` through `store` at `now`, as main runs
/// it.
inline int ImportNetLines(WallStore& store, const char* folder, long long now,
                          ImportSummary& summary) {
  static NetImport import;
  return import.Run(store, folder, now, summary);
}

/// One message of a packet another board made.
struct TestMessage {
  std::string from = "ann";
  std::string text =
      "AREA:QUIPWALL\r\001MSGID: 21:1/101 00000001\r"
      "\001TZUTC: 0000\rhello\r--- x\r * Origin: B (21:1/101)\r";
  std::string date = "24 Dec 26  04:05:06";
};

/// A message of area QUIPWALL from `origin` with MSGID serial `serial`,
/// the line `line`, dated `date` in UTC.
inline TestMessage EchoFrom(const std::string& origin, int serial,
                            const std::string& from, const std::string& line,
                            const std::string& date = "24 Dec 26  04:05:06") {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", serial);
  TestMessage m;
  m.from = from;
  m.date = date;
  m.text = "AREA:QUIPWALL\r\001MSGID: " + origin + " " + id +
           "\r\001TZUTC: 0000\r\001CHRS: CP437 2\r" + line +
           "\r--- x\r * Origin: Board (" + origin + ")\r";
  return m;
}

/// The bytes of a packet from `from` to `to` with `password`, holding
/// `messages`, ended as a packet ends.
inline std::string PacketBytes(const FtnAddress& from, const FtnAddress& to,
                               const char* password,
                               const std::vector<TestMessage>& messages) {
  PacketHeader header;
  header.from = from;
  header.to = to;
  std::strncpy(header.password, password, 8);
  header.time = 1798085106;
  unsigned char raw[kPacketHeaderSize];
  WritePacketHeader(header, raw);
  std::string bytes(reinterpret_cast<char*>(raw), sizeof raw);
  for (const TestMessage& tm : messages) {
    PackedMessage m;
    m.fromNet = from.net;
    m.fromNode = from.node;
    m.toNet = to.net;
    m.toNode = to.node;
    std::strncpy(m.date, tm.date.c_str(), kPackedDateLimit);
    std::strcpy(m.toUser, "All");
    std::strncpy(m.fromUser, tm.from.c_str(), kFromUserLimit);
    std::strcpy(m.subject, "QUIPWALL");
    m.text = tm.text.data();
    m.textLength = tm.text.size();
    std::vector<unsigned char> out(tm.text.size() + 256);
    std::size_t length = 0;
    AppendPackedMessage(m, out.data(), out.size(), length);
    bytes.append(reinterpret_cast<char*>(out.data()), length);
  }
  bytes.append(2, '\0');
  return bytes;
}

/// The bytes of a ZIP bundle of `members` (name, bytes), each deflated, as
/// a tosser packs a link's mail (minizip writes it, into a scratch file).
inline std::string ZipBytes(
    const std::vector<std::pair<std::string, std::string>>& members) {
  BoardFolder scratch;
  const std::string path = scratch.File("bundle.zip");
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : members) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0,
                          nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return scratch.Read("bundle.zip");
}

/// Sets the times of `path` to `time`: a file last changed then.
inline bool SetChanged(const std::string& path, long long time) {
  const timeval times[2] = {{static_cast<time_t>(time), 0},
                            {static_cast<time_t>(time), 0}};
  return utimes(path.c_str(), times) == 0;
}

/// A board on the network: the wall's point 21:1/100.1 (or `address`) of
/// its uplink 21:1/100, packets sent into "in" and taken from "outb", a
/// plain folder (or a BSO outbound, by `kind`).
class NetBoard {
 public:
  explicit NetBoard(const std::string& address = "21:1/100.1",
                    const std::string& extra = "Password = WALLPW\n",
                    ReceiveKind kind = ReceiveKind::kFolder) {
    folder.WriteSettings(SettingsText(NumberedWall(), "0"));
    mkdir(folder.File("in").c_str(), 0755);
    mkdir(folder.File("outb").c_str(), 0755);
    folder.Write("QUIPWALL.FTN",
                 "Address = " + address +
                     "\nUplink = 21:1/100\nArea = QUIPWALL\n"
                     "Send = in\nReceive = outb\nReceiveKind = " +
                     ReceiveKindWord(kind) + "\nOrigin = Test Board\n" + extra);
  }

  /// The wall's lines, oldest first.
  Wall wall() const { return ParseWall(folder.ReadSettings()); }

  BoardFolder folder;
  FolderWallStore files{folder.path().c_str()};  ///< the wall on the disk
  PostRecordingStore store{files};               ///< as the door has it
};
