#pragma once

// End-to-end support: systemd's part, where no systemd runs: a unit file
// read as systemd reads it, and a path unit watched as systemd watches
// one, its service's commands run as the service's file says.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_process.h"

/// A unit file's settings, each key's values in the order written (a key
/// given again adds to it; given empty, clears what came before, as
/// ExecStart= does in a drop-in).
class UnitFile {
 public:
  /// Reads `text`, a unit file.
  explicit UnitFile(const std::string& text);
  /// Reads `text`, a drop-in read after the file, into it.
  void Add(const std::string& text);

  /// Every value of `key` in `section`, in order; none when unset.
  std::vector<std::string> Values(const std::string& section, const std::string& key) const;
  /// The last value of `key` in `section`, or `otherwise` when unset.
  std::string Value(const std::string& section, const std::string& key,
                    const std::string& otherwise = "") const;

 private:
  std::map<std::string, std::vector<std::string>> values_;  // "Section.Key"
};

/// One command line of ExecStart=, split into words as systemd splits it
/// (double and single quotes; no specifiers), its prefix of special
/// characters taken off: `mayFail` for "-".
struct UnitCommand {
  std::vector<std::string> argv;
  bool mayFail = false;
};
UnitCommand ParseUnitCommand(const std::string& value);

/// A time span as systemd writes one ("10s", "2min", "500ms", "5"), in
/// milliseconds; -1 for what it cannot read.
long long UnitMilliseconds(const std::string& value);

/// One run of a service, each of its commands as it ended.
struct ServiceRun {
  std::vector<ToolReport> commands;
  bool ok = false;  ///< every command ended with status 0, or may fail
};

/// systemd's part for one path unit and the oneshot service it starts,
/// from the moment it is made: each of the unit's PathExistsGlob= watched
/// with inotify in its folder; while one matches the service is started,
/// its ExecStart= lines run in turn in its WorkingDirectory= (stopping at
/// one that fails), and once it ends the globs are looked at again at
/// once, as systemd does. A start past the service's StartLimitBurst= in
/// StartLimitIntervalSec= (10 s and 5 unless set) or past the path's
/// TriggerLimitBurst= in TriggerLimitIntervalSec= (2 s and 200) stops it,
/// as systemd then fails the path unit.
class PathUnitStandIn {
 public:
  /// Watches for `path`, starting `service`, whose commands get
  /// `environment` added to this process's.
  PathUnitStandIn(const UnitFile& path, const UnitFile& service,
                  std::vector<std::string> environment);
  /// Stops watching once the service's run under way has ended.
  ~PathUnitStandIn();
  PathUnitStandIn(const PathUnitStandIn&) = delete;
  PathUnitStandIn& operator=(const PathUnitStandIn&) = delete;

  /// The service's runs so far, the one under way left out.
  std::vector<ServiceRun> Runs() const;
  /// Why it stopped starting the service, as systemd would have; empty
  /// while it watches.
  std::string Stopped() const;
  /// True while the service runs.
  bool Running() const;

 private:
  void Watch();
  bool AnyMatch() const;
  bool Admit(std::vector<std::chrono::steady_clock::time_point>& starts,
             long long intervalMs, long long burst, const char* what);
  ServiceRun RunService() const;

  std::vector<std::string> globs_;
  std::vector<UnitCommand> commands_;
  std::string folder_;
  std::vector<std::string> environment_;
  long long startIntervalMs_, startBurst_, triggerIntervalMs_, triggerBurst_;
  int inotify_ = -1;
  mutable std::mutex mutex_;
  std::vector<ServiceRun> runs_;
  std::string stopped_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};
