#pragma once

// End-to-end support: boards of a small FTN network on 127.0.0.1, each with
// its own mailer (binkd) and tosser (crashmail) as Debian ships them, and the
// wall a point of each board. Every program is started by the test, stopped
// by its own pid; every folder is temporary.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/board_folder.h"

/// How a program the test ran to its end ended.
struct ToolReport {
  bool finished = false;  ///< false when its deadline passed (it was killed)
  int code = -1;          ///< its exit status; -1 when a signal ended it
  std::string output;     ///< stdout and stderr, interleaved
};

/// Runs `argv` (the program's path first) in `folder` with `environment`
/// added to this process's own, until it ends or `timeout` passes (then it is
/// killed by its pid and reaped).
ToolReport RunTool(const std::vector<std::string>& argv, const std::string& folder,
                   std::chrono::milliseconds timeout,
                   const std::vector<std::string>& environment = {});

/// Calls `done` until it is true or `timeout` passes; true when it was.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

/// The names of the files in `folder` ending in `suffix`, sorted; none when
/// the folder is missing.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix);

/// A program that serves until the test stops it, its output in a file.
class Server {
 public:
  /// Starts `argv` in `folder`, its stdout and stderr into `logPath`.
  Server(const std::vector<std::string>& argv, const std::string& folder,
         const std::string& logPath);
  /// Stops it as Stop() does.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// True while it runs.
  bool Running();
  /// SIGTERM to its pid, then SIGKILL if it has not ended within a bound;
  /// reaped either way.
  void Stop();

 private:
  pid_t pid_ = -1;
};

/// One board of the network: net 1 of zone 21, node `node`, its mailer on
/// a free port of 127.0.0.1, the wall its point 1 in the folder door().
class FtnBoard {
 public:
  /// The echo area every board of the test network carries.
  static constexpr const char* kArea = "QUIPWALL";
  /// The packet password between each board and its wall.
  static constexpr const char* kWallPassword = "WALLPW";

  /// Makes the board's folders; configured once it knows its peer (Link).
  FtnBoard(const std::string& name, int node);

  /// Writes both programs' configurations, `peer` the one link.
  void Link(const FtnBoard& peer);

  /// The board's own address, "21:1/100".
  std::string Address() const;
  /// The wall's address, the board's point 1.
  std::string WallAddress() const { return Address() + ".1"; }
  /// The origin line's text the wall writes.
  std::string Origin() const { return "Board " + name_ + " wall"; }
  /// QUIPWALL.FTN for the wall as its sysop writes it.
  std::string NetSettingsText() const;

  /// The board's root folder; the others lie in it.
  const std::string& Root() const { return root_.path(); }
  /// The door's folder: QUIPWALL.INI, .ANS, .LOG and .FTN.
  std::string Door() const { return Root() + "/door"; }
  /// The tosser's inbound, where the mailer leaves packets and the wall
  /// writes its own.
  std::string Inbound() const { return Root() + "/in"; }
  /// The BSO outbound root, the tosser's packets and lists.
  std::string Outbound() const { return Root() + "/outb"; }
  /// The list of packets waiting for node `node` of net 1.
  std::string FloFor(int node) const;
  /// The list of packets waiting for the wall.
  std::string WallFlo() const;

  /// Starts the mailer's server and waits until it accepts calls; false
  /// (and a test failure) when it does not.
  bool StartMailer();
  /// crashmail TOSS: tosses the inbound and exports to the links.
  ToolReport Toss() const;
  /// binkd -p: calls every link with mail waiting, then ends.
  ToolReport Poll() const;

 private:
  std::string name_;
  int node_;
  int port_ = 0;
  int peerNode_ = 0;
  BoardFolder root_;
  std::unique_ptr<Server> mailer_;
};

/// True when binkd and crashmail are both on PATH.
bool FtnToolsInstalled();
