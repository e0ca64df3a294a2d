#pragma once

// End-to-end support: boards of a small FTN network on 127.0.0.1, each with
// its own mailer (binkd) and tosser (crashmail) as Debian ships them, set up
// as docs/network.md's recipe says, and the wall a point of each board.
// Every program is started by the test, stopped by its own pid; every
// folder is temporary.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/board_folder.h"
#include "tests/guide_recipe.h"
#include "tests/systemd_units.h"
#include "tests/tool_process.h"

/// How the mail moves between the boards.
enum class Triggers {
  /// The test runs each step (Toss, Poll, the import): the recipe less
  /// binkd's exec, and binkd serving without calling out.
  kByHand,
  /// Each step starts the next as the recipe has it: binkd calls out and
  /// runs its exec, and StartImportPath stands in for systemd.
  kRecipe,
};

/// One board of the network: net 1 of zone 21, node `node`, its mailer on
/// a free port of 127.0.0.1, the wall its point 1 in the folder door().
class FtnBoard {
 public:
  /// The echo area every board of the test network carries.
  static constexpr const char* kArea = "QUIPWALL";
  /// The packet password between each board and its wall.
  static constexpr const char* kWallPassword = "WALLPW";

  /// Makes the board's root and door folders; set up once it knows its
  /// peer (Link). `name` is the guide's: "A" or "B".
  FtnBoard(const std::string& name, int node);
  ~FtnBoard();

  /// Sets the board up as the guide's recipe says, in its order, `peer` the
  /// one link, up to the start of the services: its folders made by the
  /// recipe's own commands, its files written where the recipe puts them.
  void Link(const FtnBoard& peer, Triggers triggers = Triggers::kByHand);
  /// The same, the tosser packing the wall's mail with `packer`, a
  /// crashmail PACKER line's name and commands ("ZIP" "zip -j %a %f" ...):
  /// the wall gets bundles, as when a sysop leaves a packer on its link.
  void Link(const FtnBoard& peer, Triggers triggers, const std::string& packer);

  /// The same, the tosser packing the wall's mail with `packer`, a
  /// crashmail PACKER line's name and commands ("ZIP" "zip -j %a %f" ...):
  /// the wall gets bundles, as when a sysop leaves a packer on its link.
  void Link(const FtnBoard& peer, const std::string& packer);

  /// The board's own address, "21:1/100".
  std::string Address() const;
  /// The wall's address, the board's point 1.
  std::string WallAddress() const { return Address() + ".1"; }
  /// The origin line's text the wall writes, as the recipe's QUIPWALL.FTN
  /// has it.
  std::string Origin() const;
  /// QUIPWALL.FTN for the wall as the recipe has it.
  std::string NetSettingsText() const { return netSettings_; }

  /// The board's root folder: the recipe's mail folder.
  const std::string& Root() const { return root_.path(); }
  /// The door's folder: QUIPWALL.INI, .ANS, .LOG and .FTN.
  std::string Door() const { return Root() + "/door"; }
  /// The tosser's inbound, where the mailer leaves packets and the wall
  /// writes its own (QUIPWALL.FTN's Send).
  std::string Inbound() const;
  /// The BSO outbound root, the tosser's packets and lists (Receive).
  std::string Outbound() const;
  /// The list of packets waiting for node `node` of net 1, of the flavour
  /// the tosser gives that link.
  std::string FloFor(int node) const;
  /// The list of packets waiting for the wall.
  std::string WallFlo() const;

  /// Starts the mailer as the recipe's service does (serving only, by
  /// hand) and waits until it accepts calls; false (and a test failure)
  /// when it does not.
  bool StartMailer();
  /// Stands in for systemd's quipwall-import.path as the recipe enables it,
  /// with the example units' files: from now on the import's service runs
  /// as its file says whenever a caller's line is recorded. False (and a
  /// test failure) when the recipe enables no such unit.
  bool StartImportPath();
  /// The import service's runs the path unit started so far.
  std::vector<ServiceRun> ImportRuns() const;
  /// Why the path unit stopped, as systemd would have stopped it; empty
  /// while it watches (or was never started).
  std::string ImportPathStopped() const;
  /// What the mailer and the commands its exec ran wrote on stdout and
  /// stderr.
  std::string MailerOutput() const;

  /// crashmail TOSS: tosses the inbound and exports to the links.
  ToolReport Toss() const;
  /// binkd -p: calls every link with mail waiting, then ends.
  ToolReport Poll() const;

 private:
  std::string Setting(const std::string& key) const;
  std::string FlavourFor(const std::string& address) const;
  std::string FileNamed(const std::string& name) const;
  void RunAsRoot(const std::string& commands);

  std::string name_;
  int node_;
  int port_ = 0;
  Triggers triggers_ = Triggers::kByHand;
  BoardFolder root_;
  std::vector<RecipeStep> steps_;
  RecipePlaces places_;
  std::string netSettings_;
  std::set<std::string> started_;     // the units the recipe starts
  std::vector<std::string> mailerUnit_;  // binkd.service's drop-ins
  std::unique_ptr<Server> mailer_;
  std::unique_ptr<PathUnitStandIn> importPath_;
};

/// True when binkd and crashmail are both on PATH.
bool FtnToolsInstalled();
