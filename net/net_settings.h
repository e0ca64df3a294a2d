#pragma once

#include <cstddef>

#include "net/ftn_address.h"

/// The network's settings file, beside the wall's settings file. No such
/// file: the wall is the board's own, as without a network.
inline constexpr const char* kNetSettingsFileName = "QUIPWALL.FTN";

/// The longest QUIPWALL.FTN read; a longer one is a fault.
inline constexpr std::size_t kNetSettingsFileLimit = 16384;

/// The longest folder path a key may name.
inline constexpr std::size_t kNetPathLimit = 1024;

/// The most addresses Refuse may name.
inline constexpr int kRefuseLimit = 64;

/// What QUIPWALL.FTN says, once read whole and found right.
struct NetSettings {
  FtnAddress address;                ///< Address: the wall's own
  FtnAddress uplink;                 ///< Uplink: the board it trades packets with
  char area[64] = {};                ///< Area: the echo's tag
  char password[9] = {};             ///< Password: up to 8, empty for none
  char send[kNetPathLimit] = {};     ///< Send: where new packets go
  char receive[kNetPathLimit] = {};  ///< Receive: where the wall's mail waits
  char origin[64] = {};              ///< Origin: the origin line's text
  FtnPattern refuse[kRefuseLimit];   ///< Refuse: whose lines never enter
  int refuseCount = 0;               ///< how many of `refuse` count
};

/// One fault of the folder, in words, for `--check` to print as a line.
using ProblemReport = void (*)(void* context, const char* line);

/// Checks QUIPWALL.FTN in `folder` as the door will use it; each fault goes to `report`
/// ("QUIPWALL.FTN: Address: '21:1' is no FTN address", a key missing, a folder missing or
/// not writable by this user). Returns the number of faults; 0 and `present` false when
/// there is no file.
int CheckNetSettings(const char* folder, bool& present, ProblemReport report, void* context);
