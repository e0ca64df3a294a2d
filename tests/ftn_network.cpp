#include "tests/ftn_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a run of binkd or crashmail may take on a loaded machine before
// it counts as stuck: a safety net, never what a test checks.
constexpr auto kToolTimeout = std::chrono::seconds(60);
// How often a wait looks again.
constexpr auto kPollEvery = std::chrono::milliseconds(20);

std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Debian puts binkd in /usr/sbin, which a user's PATH may lack.
  const std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Forks and runs `argv` in `folder`, stdout and stderr on `outputFd`;
// the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder, int outputFd,
            const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls but for the environment's.
  setpgid(0, 0);
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, STDIN_FILENO);
  dup2(outputFd, STDOUT_FILENO);
  dup2(outputFd, STDERR_FILENO);
  for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
  if (chdir(folder.c_str()) != 0) _exit(126);
  execv(args[0], args.data());
  _exit(127);
}

// Reaps `pid` once it has ended, waiting at most `timeout`; its status, or
// nothing when it still runs.
bool Reap(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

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

ToolReport RunTool(const std::vector<std::string>& argv, const std::string& folder,
                   std::chrono::milliseconds timeout,
                   const std::vector<std::string>& environment) {
  ToolReport report;
  char outputPath[] = "/tmp/quipwall-tool.XXXXXX";
  const int outputFd = mkstemp(outputPath);
  if (outputFd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return report;
  }
  unlink(outputPath);
  std::vector<std::string> args = argv;
  if (args[0].find('/') == std::string::npos) args[0] = FindProgram(args[0]);
  const pid_t pid = Spawn(args, folder, outputFd, environment);
  int status = 0;
  if (pid > 0) {
    report.finished = Reap(pid, timeout, status);
    if (!report.finished) {
      kill(pid, SIGKILL);
      Reap(pid, 10s, status);
    }
    report.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  lseek(outputFd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(outputFd, buffer, sizeof buffer)) > 0) {
    report.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(outputFd);
  return report;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

Server::Server(const std::vector<std::string>& argv, const std::string& folder,
               const std::string& logPath) {
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot write " << logPath;
    return;
  }
  pid_ = Spawn(argv, folder, fd, {});
  close(fd);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << argv[0];
}

Server::~Server() { Stop(); }

bool Server::Running() {
  int status = 0;
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Server::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!Reap(pid_, 10s, status)) {
    kill(pid_, SIGKILL);
    Reap(pid_, 10s, status);
  }
  pid_ = -1;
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

void FtnBoard::Link(const FtnBoard& peer) {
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
            "NODE " + peer.Address() + " \"\" \"\"\n"
            "NODE " + WallAddress() + " \"\" \"" + kWallPassword + "\"\n"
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
