#pragma once

// End-to-end support: boards of a small FTN network on 127.0.0.1, each with
// its own mailer (binkd) and tosser (crashmail) as Debian ships them, and the
// wall a point of each board. Every program is started by the test, stopped
// by its own pid; every folder is temporary.

#include <memory>
#include <string>

#include "tests/board_folder.h"
#include "tests/tool_process.h"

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

  /// The same, the tosser packing the wall's mail with `packer`, a
  /// crashmail PACKER line's name and commands ("ZIP" "zip -j %a %f" ...):
  /// the wall gets bundles, as when a sysop leaves a packer on its link.
  void Link(const FtnBoard& peer, const std::string& packer);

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
