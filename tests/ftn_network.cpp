/*
 * Sets up one board of the test network from the guide's own recipe and runs its programs. Link
 * fills in the recipe for this board and carries out its steps in order: folders are made, files
 * written, units to be started noted in started_, and the mailer's drop-ins kept in memory. It
 * comes before everything but the plain address, because paths, settings and list names are all
 * looked up in what it left behind. StartMailer and StartImportPath launch only what the recipe
 * asked to start, while Toss and Poll are single runs for tests that move the mail by hand.
 */
#include "tests/ftn_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/pty_session.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

// How long a run of binkd or crashmail may take on a loaded machine before
// it counts as stuck: a safety net, never what a test checks.
constexpr auto kToolTimeout = std::chrono::seconds(60);

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check, because buffered bytes may reach the disk only now, and a failed
  // write would otherwise go unseen.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A port of 127.0.0.1 no one listens on now. Another program may take it
// before the mailer does; the mailer's start then fails and says so.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel to pick a free one, and getsockname then reads back which it
  // was. If either call fails, the result is 0.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  // Never binkp's own, which the filled guide is checked not to name.
  return port == 24554 ? FreePort() : port;
}

// True once something on this machine takes connections at `port`. The probe connects and hangs up
// without sending a byte, so StartMailer can repeat it while it waits.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The host name the guide gives board `name`.
std::string HostOf(const std::string& name) {
  std::string host = "board-";
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 may be. Board "A" becomes board-a.example.org.
  for (const char c : name) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host + ".example.org";
}

// The words of `line`, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  // Runs of blanks count as one and leave no empty words, so a blank line gives an empty list.
  // Quotes mean nothing here: a quoted text with a blank inside comes back as two words.
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return words;
    const std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end - at));
    if (end == std::string::npos) return words;
    at = end;
  }
}

// Where the recipe's drop-ins for the mailer's service go.
constexpr const char* kMailerDropIns = "/etc/systemd/system/binkd.service.d/";

// Lower-case hex padded to four digits, as the outbound's file names need it: 101 gives "0065".
std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

bool FtnToolsInstalled() {
  return !FindProgram("binkd").empty() && !FindProgram("crashmail").empty();
}

FtnBoard::FtnBoard(const std::string& name, int node) : name_(name), node_(node) {
  // The door is installed; the mail's folders are the recipe's to make.
  std::filesystem::create_directory(Door());
  // Picked here and not in Link, since the first board to be linked already writes its peer's port
  // into its own files.
  port_ = FreePort();
}

FtnBoard::~FtnBoard() = default;

std::string FtnBoard::Address() const { return "21:1/" + std::to_string(node_); }

std::string FtnBoard::Setting(const std::string& key) const {
  for (const std::string& line : LinesOf(netSettings_)) {
    const std::vector<std::string> words = Words(line);
    // A key with nothing after its "=" has only two words and is passed over, so it reads the same
    // as a key that is absent: "".
    if (words.size() >= 3 && words[0] == key && words[1] == "=") {
      // The value is the rest of the line less the one blank after "=", not the third word, so a
      // value with blanks in it stays whole: "Origin = The wall" gives "The wall". The three words
      // checked above guarantee there is a character to drop.
      return line.substr(line.find('=') + 1).substr(1);
    }
  }
  return "";
}

std::string FtnBoard::Origin() const { return Setting("Origin"); }
std::string FtnBoard::Inbound() const { return Setting("Send"); }
std::string FtnBoard::Outbound() const { return Setting("Receive"); }

// Finds where the recipe put a file by its last path component; the first match wins. Without one
// the test is marked failed, but a path still comes back so that the caller can run on.
std::string FtnBoard::FileNamed(const std::string& name) const {
  for (const RecipeStep& step : steps_) {
    if (step.kind == RecipeStep::Kind::kFile && BaseName(step.path) == name) return step.path;
  }
  ADD_FAILURE() << "the recipe writes no " << name << " for board " << name_;
  return Root() + "/" + name;
}

// The list kind crashmail's NODE line gives `address`'s mail: "flo",
// "clo" for CRASH, "hlo" for HOLD, "dlo" for DIRECT.
std::string FtnBoard::FlavourFor(const std::string& address) const {
  // Read from the file on disk and not from the recipe's text, so a change Link made while writing
  // it counts too.
  for (const std::string& line : LinesOf(ReadWholeFile(FileNamed("crashmail.prefs")))) {
    const std::vector<std::string> words = Words(line);
    if (words.size() < 2 || words[0] != "NODE" || words[1] != address) continue;
    // The first of these words on the line decides; a line with none of them, or an address
    // without a NODE line, falls through to "flo".
    for (const std::string& word : words) {
      if (word == "CRASH") return "clo";
      if (word == "HOLD") return "hlo";
      if (word == "DIRECT") return "dlo";
    }
  }
  return "flo";
}

std::string FtnBoard::FloFor(int node) const {
  // Net and node in hex, four digits each: mail for 21:1/101 without a flavour word is listed in
  // 00010065.flo.
  return Outbound() + "/0001" + Hex4(node) + "." + FlavourFor("21:1/" + std::to_string(node));
}

std::string FtnBoard::WallFlo() const {
  // A point's list sits in a folder named after its board: for node 100 that is 00010064.pnt, with
  // the point's number as eight digits inside.
  return Outbound() + "/0001" + Hex4(node_) + ".pnt/00000001." + FlavourFor(WallAddress());
}

namespace {

// The guide's crashmail.prefs with `packer` declared and named on the
// wall's NODE line: the mistake of a sysop who leaves a packer on the link.
std::string WithPacker(const std::string& prefs, const std::string& wall,
                       const std::string& packer) {
  // `packer` has to begin with its quoted name; what stands between the first two quotes goes on
  // the NODE line.
  const std::string name = packer.substr(1, packer.find('"', 1) - 1);
  const std::string node = "NODE " + wall + " \"\"";
  std::string text;
  for (const std::string& line : LinesOf(prefs)) {
    if (line.rfind(node, 0) == 0) {
      // The declaration goes in ahead of the line that uses it. On the NODE line only the empty
      // quotes are replaced, and whatever followed them is kept.
      text += "PACKER " + packer + "\n";
      text += "NODE " + wall + " \"" + name + "\"" + line.substr(node.size()) + "\n";
    } else {
      text += line + "\n";
    }
  }
  EXPECT_NE(text.find("PACKER "), std::string::npos) << "no NODE line for " << wall;
  return text;
}

}  // namespace

// What the recipe has root do, as far as a test can stand in for it: the
// mail's folder made (the test's own), and the units it starts noted for
// StartMailer and StartImportPath.
void FtnBoard::RunAsRoot(const std::string& commands) {
  for (const std::string& line : LinesOf(commands)) {
    const std::vector<std::string> words = Words(line);
    // The empty test comes first, since a blank line has no first word to look at.
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "install" && words.size() >= 3 && words[1] == "-d") {
      EXPECT_EQ(words.back().rfind(Root(), 0), 0u) << "outside the board's folder: " << line;
      std::filesystem::create_directories(words.back());
    } else if (words[0] == "systemctl" && words.size() == 2 && words[1] == "daemon-reload") {
    } else if (words[0] == "systemctl" && words.size() >= 3 &&
               (words[1] == "start" || words[1] == "restart" ||
                (words[1] == "enable" && words[2] == "--now"))) {
      // Unit names begin after "start" or "restart", but one word later after "enable --now".
      for (std::size_t i = words[1] == "enable" ? 3 : 2; i < words.size(); ++i) {
        started_.insert(words[i]);
      }
    } else {
      ADD_FAILURE() << "the test cannot stand in for the recipe's '" << line << "'";
    }
  }
}

void FtnBoard::Link(const FtnBoard& peer, Triggers triggers) { Link(peer, triggers, ""); }

void FtnBoard::Link(const FtnBoard& peer, Triggers triggers, const std::string& packer) {
  triggers_ = triggers;
  places_.mail = Root();
  places_.door = Door();
  places_.program = QUIPWALL_BINARY;
  places_.port = port_;
  // Both boards' host names are mapped to their local ports, so this board's files can reach the
  // peer as well as itself.
  places_.ports = {{HostOf(name_), port_}, {HostOf(peer.name_), peer.port_}};
  steps_ = RecipeSteps(name_, places_);
  // The order is the recipe's and matters: WriteFile makes no folders, so a file's folder has to
  // come from an earlier step.
  for (const RecipeStep& step : steps_) {
    switch (step.kind) {
      case RecipeStep::Kind::kCommandsAsRoot:
        RunAsRoot(step.text);
        break;
      case RecipeStep::Kind::kCommandsAsUser: {
        // With -e the shell stops at the first failing command, so a fault in the middle shows in
        // the exit status instead of being hidden by a later success.
        const ToolReport report = RunTool({"/bin/sh", "-e", "-c", step.text}, Root(), kToolTimeout);
        EXPECT_TRUE(report.finished && report.code == 0)
            << "the recipe's commands on board " << name_ << ":\n" << step.text << report.output;
        break;
      }
      case RecipeStep::Kind::kFile:
        if (step.path.rfind(kMailerDropIns, 0) == 0) {
          // Kept for StartMailer and not written, as the path lies in the system's own folders.
          mailerUnit_.push_back(step.text);
        } else if (step.path.rfind(Root() + "/", 0) == 0) {
          std::string text = step.text;
          if (!packer.empty() && BaseName(step.path) == "crashmail.prefs") {
            text = WithPacker(step.text, WallAddress(), packer);
          }
          if (triggers_ == Triggers::kByHand && BaseName(step.path) == "binkd.cfg") {
            // By hand, the test tosses and imports what arrives itself.
            text.clear();
            for (const std::string& line : LinesOf(step.text)) {
              if (line.rfind("exec ", 0) != 0) text += line + "\n";
            }
          }
          WriteFile(step.path, text);
        } else {
          ADD_FAILURE() << "the recipe writes " << step.path
                        << ", which the test knows nothing of";
        }
        break;
    }
  }
  // Possible only after the loop has written the file; until then Setting finds nothing and the
  // inbound and outbound are empty strings.
  netSettings_ = ReadWholeFile(FileNamed("QUIPWALL.FTN"));
  EXPECT_EQ(Setting("Uplink"), Address()) << "the guide's board " << name_;
  EXPECT_EQ(Setting("Address"), WallAddress()) << "the guide's board " << name_;
  EXPECT_EQ(Setting("Area"), kArea) << "the guide's board " << name_;
  EXPECT_EQ(Setting("Password"), kWallPassword) << "the guide's board " << name_;
}

bool FtnBoard::StartMailer() {
  if (started_.count("binkd.service") == 0) {
    ADD_FAILURE() << "the recipe never starts binkd.service on board " << name_;
    return false;
  }
  // Starts from an empty unit, so the ExecStart found below can come only from the recipe's
  // drop-ins, added in the recipe's order.
  UnitFile unit("");
  for (const std::string& dropIn : mailerUnit_) unit.Add(dropIn);
  UnitCommand command = ParseUnitCommand(unit.Value("Service", "ExecStart"));
  if (command.argv.empty()) {
    ADD_FAILURE() << "the recipe gives binkd.service no ExecStart= of its own";
    return false;
  }
  // The recipe names the program by a fixed path; where that is not executable, the one
  // FindProgram finds under the same name is run.
  if (access(command.argv[0].c_str(), X_OK) != 0) {
    command.argv[0] = FindProgram(BaseName(command.argv[0]));
  }
  // By hand, the test calls out itself (Poll).
  if (triggers_ == Triggers::kByHand) command.argv.insert(command.argv.begin() + 1, "-s");
  mailer_ = std::make_unique<Server>(command.argv, Root(), Root() + "/binkd.out");
  // A mailer that exits at once ends the wait early, and the second Running() then turns that into
  // a failure.
  const bool listening =
      WaitUntil([&] { return !mailer_->Running() || Accepts(port_); }, kToolTimeout) &&
      mailer_->Running();
  if (!listening) {
    ADD_FAILURE() << "binkd of board " << name_ << " does not listen on 127.0.0.1:" << port_
                  << ": " << MailerOutput() << ReadWholeFile(Root() + "/binkd.log");
  }
  return listening;
}

bool FtnBoard::StartImportPath() {
  if (started_.count("quipwall-import.path") == 0) {
    ADD_FAILURE() << "the recipe never starts quipwall-import.path on board " << name_;
    return false;
  }
  const UnitFile path(FillPlaces(TreeFile("release/examples/quipwall-import.path"), places_));
  // A path unit that names no Unit= starts the service of the same name, which is the default
  // given here.
  const std::string service = path.Value("Path", "Unit", "quipwall-import.service");
  importPath_ = std::make_unique<PathUnitStandIn>(
      path, UnitFile(FillPlaces(TreeFile("release/examples/" + service), places_)),
      LocaleEnvironment(kPlainLocale));
  const std::string stopped = importPath_->Stopped();
  EXPECT_EQ(stopped, "") << "quipwall-import.path of board " << name_;
  return stopped.empty();
}

std::vector<ServiceRun> FtnBoard::ImportRuns() const {
  return importPath_ ? importPath_->Runs() : std::vector<ServiceRun>{};
}

std::string FtnBoard::ImportPathStopped() const {
  return importPath_ ? importPath_->Stopped() : "";
}

std::string FtnBoard::MailerOutput() const { return ReadWholeFile(Root() + "/binkd.out"); }

ToolReport FtnBoard::Toss() const {
  ToolReport report = RunTool({"crashmail", "SETTINGS", FileNamed("crashmail.prefs"), "TOSS"},
                              Root(), kToolTimeout);
  // crashmail can report a fault and still end with status 0, so passing here does not prove that
  // mail was tossed; tests wait for the files it should leave.
  EXPECT_TRUE(report.finished && report.code == 0)
      << "crashmail TOSS on board " << name_ << ": " << report.output;
  return report;
}

ToolReport FtnBoard::Poll() const {
  // A single calling pass that ends by itself, separate from the server StartMailer keeps running.
  // The peer's mailer has to be listening by then.
  ToolReport report = RunTool({"binkd", "-p", FileNamed("binkd.cfg")}, Root(), kToolTimeout);
  EXPECT_TRUE(report.finished && report.code == 0)
      << "binkd -p on board " << name_ << ": " << report.output
      << ReadWholeFile(Root() + "/binkd.log");
  return report;
}
