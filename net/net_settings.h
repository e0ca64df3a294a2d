#pragma once

#include <cerrno>
#include <cstddef>

#include "net/ftn_address.h"

/// The network's settings file, beside the wall's settings file. No such
/// file: the wall is the board's own, as without a network.
inline constexpr const char* kNetSettingsFileName = "QUIPWALL.FTN";

/// The longest QUIPWALL.FTN read; a longer one is a fault.
inline constexpr std::size_t kNetSettingsFileLimit = 16384;

/// The longest folder path Send or Receive may name.
inline constexpr std::size_t kNetPathLimit = 1024;

/// The most addresses Refuse may name.
inline constexpr int kRefuseLimit = 64;

/// The longest Area tag and Origin text.
inline constexpr std::size_t kAreaLimit = 60;
inline constexpr std::size_t kOriginLimit = 50;

/// What the Receive folder is, as ReceiveKind says: never guessed from the
/// names in it, which another board may send.
enum class ReceiveKind : unsigned char {
  kOutbound,  ///< `outbound`, the default: a BSO outbound's root
  kFolder,    ///< `folder`: a plain folder of packets and bundles
};

/// The word QUIPWALL.FTN says `kind` with.
const char* ReceiveKindWord(ReceiveKind kind);

/// What QUIPWALL.FTN says, once read whole and found right.
struct NetSettings {
  FtnAddress address;                    ///< Address: the wall's own
  FtnAddress uplink;                     ///< Uplink: the board it trades with
  char area[kAreaLimit + 1] = {};        ///< Area: the echo's tag
  char password[9] = {};                 ///< Password: up to 8, or empty
  char send[kNetPathLimit + 1] = {};     ///< Send: where new packets go
  char receive[kNetPathLimit + 1] = {};  ///< Receive: where its mail waits
  ReceiveKind receiveKind = ReceiveKind::kOutbound;  ///< ReceiveKind
  char origin[kOriginLimit + 1] = {};    ///< Origin: the origin line's text
  FtnPattern refuse[kRefuseLimit];       ///< Refuse: whose lines never enter
  int refuseCount = 0;                   ///< how many of `refuse` count
};

/// One fault of the folder, in words, for `--check` to print as a line.
using ProblemReport = void (*)(void* context, const char* line);

/// ReadNetSettings' fault for a file that is there but wrong.
inline constexpr int kNetSettingsWrong = EINVAL;

/// Reads QUIPWALL.FTN in `folder` into `settings`: `Key = Value` lines, LF
/// or CR LF, `;` comments, the first line of a key counting; spaces around
/// keys and values dropped, keys' case ignored. Every fault (an unreadable
/// or too long file, an unknown key, a key missing or twice, a value that
/// is wrong) goes to `report` (may be null) as "QUIPWALL.FTN: Key: what".
/// Looks at no folder the file names. Returns 0 when it was read whole and
/// right, ENOENT when there is none (no network), or kNetSettingsWrong.
int ReadNetSettings(const char* folder, NetSettings& settings,
                    ProblemReport report, void* context);

/// Checks QUIPWALL.FTN in `folder` as the import will use it; each fault
/// goes to `report` ("QUIPWALL.FTN: Address: '21:1' is no FTN address", a
/// key missing, a folder missing or not writable by this user), every one
/// at once: a folder is looked at whenever its key reads right. The file as
/// read goes to `settings`. Returns the number of faults; 0 and `present`
/// false when there is no file.
int CheckNetSettings(const char* folder, bool& present, NetSettings& settings,
                     ProblemReport report, void* context);
