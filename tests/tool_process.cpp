/*
 * Runs other programs as forked children and gathers what they print through a file descriptor.
 * RunTool blocks until its child ends or is killed, then reads the output back from a temporary
 * file. Server instead holds a child's pid between calls, until Running sees it end or Stop ends
 * it. Both start through Spawn, and their bounded waits go through Reap, which polls because
 * waitpid itself takes no deadline.
 */
#include "tests/tool_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/wall_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a wait looks again.
constexpr auto kPollEvery = std::chrono::milliseconds(20);

// Forks and runs `argv` in `folder`, stdout and stderr on `outputFd`;
// the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder, int outputFd,
            const std::vector<std::string>& environment) {
  // Built before the fork so that the child need not allocate it; the pointers borrow the strings
  // of `argv`, and execv needs the closing null.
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
  // putenv keeps the pointer itself; the child's copy of these strings lasts until execv, and the
  // parent's environment stays as it was.
  for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
  // _exit skips the exit handlers and stdio buffers inherited from the parent. A bad folder gives
  // status 126, a failed execv 127.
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
    // An error such as ECHILD means there is nothing left to wait for, while EINTR only means
    // another try.
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace

std::string FindProgram(const std::string& program) {
  // Debian puts binkd in /usr/sbin, which a user's PATH may lack.
  return FindOnPath(program, "/usr/sbin");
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
  // The nameless file lives on through its open descriptors and vanishes with the last of them,
  // however the test ends.
  unlink(outputPath);
  std::vector<std::string> args = argv;
  // execv does not search PATH. A name not found becomes empty, so execv fails and the child ends
  // with 127.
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
  // The child wrote through a duplicate sharing this descriptor's offset, which now stands after
  // the output.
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
    // The length check keeps the unsigned subtraction from wrapping.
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
  // The child has its own copies on stdout and stderr.
  close(fd);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << argv[0];
}

Server::~Server() { Stop(); }

bool Server::Running() {
  int status = 0;
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Once reaped, the pid may be reused, so Stop must not signal it.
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

