#include "tests/ftn_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// How long a run of binkd or crashmail may take on a loaded machine before
// it counts as stuck: a safety net, never what a test checks.
constexpr auto kToolTimeout = std::chrono::seconds(60);

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A port of 127.0.0.1 no one listens on now. Another program may take it
// before the mailer does; the mailer's start then fails and says so.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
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
  return port;
}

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
  for (const char* folder : {"door", "in", "in-unsec", "tmp", "outb", "cmtmp", "cmpkt", "msg"}) {
    std::filesystem::create_directory(Root() + "/" + folder);
  }
  port_ = FreePort();
}

std::string FtnBoard::Address() const { return "21:1/" + std::to_string(node_); }

std::string FtnBoard::FloFor(int node) const {
  return Outbound() + "/0001" + Hex4(node) + ".flo";
}

std::string FtnBoard::WallFlo() const {
  return Outbound() + "/0001" + Hex4(node_) + ".pnt/00000001.flo";
}

std::string FtnBoard::NetSettingsText() const {
  return "; the wall, a point of " + Address() + "\n"
         "Address = " + WallAddress() + "\n"
         "Uplink = " + Address() + "\n"
         "Area = " + kArea + "\n"
         "Password = " + kWallPassword + "\n"
         "Send = " + Inbound() + "\n"
         "Receive = " + Outbound() + "\n"
         "Origin = " + Origin() + "\n";
}

void FtnBoard::Link(const FtnBoard& peer) { Link(peer, ""); }

void FtnBoard::Link(const FtnBoard& peer, const std::string& packer) {
  // The packer's name, its first quoted word.
  const std::string packerName =
      packer.empty() ? "" : packer.substr(1, packer.find('"', 1) - 1);
  peerNode_ = peer.node_;
  const std::string& r = Root();
  WriteFile(r + "/binkd.cfg",
            "domain testnet " + Outbound() + " 21\n"
            "address " + Address() + "@testnet\n"
            "sysname \"Board " + name_ + "\"\n"
            "sysop \"Sysop " + name_ + "\"\n"
            "location \"Loopback\"\n"
            "nodeinfo 115200,TCP,BINKP\n"
            "listen 127.0.0.1:" + std::to_string(port_) + "\n"
            "log " + r + "/binkd.log\n"
            "pid-file " + r + "/binkd.pid\n"
            "inbound " + Inbound() + "\n"
            "inbound-nonsecure " + r + "/in-unsec\n"
            "temp-inbound " + r + "/tmp\n"
            "node " + peer.Address() + "@testnet 127.0.0.1:" + std::to_string(peer.port_) +
            " s3cret\n");
  WriteFile(r + "/crashmail.prefs",
            "SYSOP \"Sysop " + name_ + "\"\n"
            "LOGFILE \"" + r + "/crashmail.log\"\n"
            "STATSFILE \"" + r + "/crashmail.stats\"\n"
            "DUPEFILE \"" + r + "/crashmail.dupes\" 200\n"
            "DUPEMODE BAD\n"
            "DEFAULTZONE 21\n"
            "INBOUND \"" + Inbound() + "\"\n"
            "OUTBOUND \"" + Outbound() + "\"\n"
            "TEMPDIR \"" + r + "/cmtmp\"\n"
            "CREATEPKTDIR \"" + r + "/cmpkt\"\n"
            "PACKETDIR \"" + Outbound() + "\"\n"
            "AKA " + Address() + "\n"
            "DOMAIN \"testnet\"\n"
            "NODE " + peer.Address() + " \"\" \"\"\n" +
            (packer.empty() ? std::string() : "PACKER " + packer + "\n") +
            "NODE " + WallAddress() + " \"" + packerName + "\" \"" + kWallPassword + "\"\n"
            "NETMAIL \"NETMAIL\" " + Address() + " MSG \"" + r + "/msg/NETMAIL\"\n"
            "AREA \"BAD\" " + Address() + " MSG \"" + r + "/msg/BAD\"\n"
            "AREA \"" + kArea + "\" " + Address() + " MSG \"" + r + "/msg/" + kArea + "\"\n"
            "EXPORT " + peer.Address() + " " + WallAddress() + "\n");
}

bool FtnBoard::StartMailer() {
  mailer_ = std::make_unique<Server>(
      std::vector<std::string>{FindProgram("binkd"), "-s", Root() + "/binkd.cfg"}, Root(),
      Root() + "/binkd.out");
  const bool listening =
      WaitUntil([&] { return !mailer_->Running() || Accepts(port_); }, kToolTimeout) &&
      mailer_->Running();
  if (!listening) {
    ADD_FAILURE() << "binkd of board " << name_ << " does not listen on 127.0.0.1:" << port_
                  << ": " << ReadWholeFile(Root() + "/binkd.out")
                  << ReadWholeFile(Root() + "/binkd.log");
  }
  return listening;
}

ToolReport FtnBoard::Toss() const {
  ToolReport report =
      RunTool({"crashmail", "SETTINGS", Root() + "/crashmail.prefs", "TOSS"}, Root(), kToolTimeout);
  EXPECT_TRUE(report.finished && report.code == 0)
      << "crashmail TOSS on board " << name_ << ": " << report.output;
  return report;
}

ToolReport FtnBoard::Poll() const {
  ToolReport report = RunTool({"binkd", "-p", Root() + "/binkd.cfg"}, Root(), kToolTimeout);
  EXPECT_TRUE(report.finished && report.code == 0)
      << "binkd -p on board " << name_ << ": " << report.output
      << ReadWholeFile(Root() + "/binkd.log");
  return report;
}
