#include "tests/pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

constexpr unsigned short kColumns = 80;
constexpr unsigned short kRows = 25;

std::chrono::milliseconds Millis(const timeval& time) {
  return std::chrono::milliseconds(time.tv_sec * 1000 + time.tv_usec / 1000);
}

// Only async-signal-safe calls between fork and exec: the test binary may be
// multi-threaded under a sanitizer runtime.
struct ChildLimits {
  long fileSizeLimit = -1;
  bool unprivileged = false;
  uid_t uid = 65534;
  gid_t gid = 65534;
};

// The descriptors the child starts with; -1 leaves one as it is. The sources
// are close-on-exec, so nothing but these reaches the program.
struct ChildLines {
  int in = -1;
  int out = -1;
  int err = -1;
  int socket = -1;    // an inherited socket, put at `socketAt`
  int socketAt = -1;  // above 2, so that the moves below cannot clash
};

void ConnectLines(const ChildLines& lines) {
  if (lines.in >= 0) dup2(lines.in, STDIN_FILENO);
  if (lines.out >= 0) dup2(lines.out, STDOUT_FILENO);
  if (lines.err >= 0) dup2(lines.err, STDERR_FILENO);
  if (lines.socket < 0) return;
  if (lines.socket == lines.socketAt) {
    fcntl(lines.socket, F_SETFD, 0);
  } else {
    dup2(lines.socket, lines.socketAt);
  }
}

[[noreturn]] void ExecProgram(const char* folder, char* const* argv,
                              char* const* envp, const ChildLimits& limits) {
  // A test that crashes the program on purpose wants no core file.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (limits.fileSizeLimit >= 0) {
    const auto size = static_cast<rlim_t>(limits.fileSizeLimit);
    const rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (limits.unprivileged &&
      (setgroups(0, nullptr) != 0 || setgid(limits.gid) != 0 ||
       setuid(limits.uid) != 0)) {
    static const char kMessage[] = "quipwall_e2e: cannot give up root\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(125);
  }
  if (chdir(folder) != 0) {
    static const char kMessage[] =
        "quipwall_e2e: cannot enter the board folder\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(126);
  }
  execve(argv[0], argv, envp);
  static const char kMessage[] = "quipwall_e2e: cannot start the program\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(127);
}

// A connection over TCP on the loopback: a listener on 127.0.0.1, a client
// bound to `from` connecting to it, and the connection accepted, as inetd
// accepts a caller's. ends[0] is the client's, ends[1] the accepted socket.
bool ConnectOverTcp(const std::string& from, int (&ends)[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ends[1] = -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  bool made = listener >= 0 && ends[0] >= 0 &&
              inet_pton(AF_INET, from.c_str(), &source.sin_addr) == 1 &&
              bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0 &&
              bind(ends[0], reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
              connect(ends[0], reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  if (made) ends[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  made = made && ends[1] >= 0;
  if (listener >= 0) close(listener);
  if (!made && ends[0] >= 0) {
    close(ends[0]);
    ends[0] = -1;
  }
  return made;
}

}  // namespace

std::vector<std::string> LocaleEnvironment(const std::string& locale) {
  std::vector<std::string> environment = {"LANG=" + locale, "LC_ALL=" + locale,
                                          "TERM=ansi"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  return environment;
}

PtySession::PtySession(const SessionOptions& options) : line_(options.line) {
  // A write to a program that has already gone must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);

  std::string binary = QUIPWALL_BINARY;
  if (options.unprivileged) {
    // The build tree may be closed to other users; nobody gets a copy of the
    // program in a folder anyone may enter.
    std::string pattern = "/tmp/quipwall-bin.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
      ADD_FAILURE() << "no folder for the program: " << std::strerror(errno);
      return;
    }
    copyFolder_ = pattern;
    const std::string copy = copyFolder_ + "/quipwall";
    std::ifstream from(binary, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << from.rdbuf();
    chmod(copy.c_str(), 0755);
    binary = copy;
  }
  std::vector<std::string> environment = options.environment;
  std::vector<std::string> wrapper = options.wrapper;
  if (!wrapper.empty()) {
    // A leak check cannot run under a tracer (and is on by default in a
    // sanitized build); the other runs check for leaks.
    bool set = false;
    for (std::string& entry : environment) {
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        entry += ":detect_leaks=0";
        set = true;
      }
    }
    if (!set) environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv;
  for (std::string& word : wrapper) argv.push_back(word.data());
  argv.push_back(binary.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* folder = options.folder.c_str();
  // Looked up before the fork: nothing between fork and exec may allocate.
  ChildLimits limits;
  limits.fileSizeLimit = options.fileSizeLimit;
  limits.unprivileged = options.unprivileged;
  if (const passwd* nobody = getpwnam("nobody")) {
    limits.uid = nobody->pw_uid;
    limits.gid = nobody->pw_gid;
  }

  // stderr's own pipe, when the test reads it apart from the line.
  int errors[2] = {-1, -1};
  if (options.captureStderr && pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  ChildLines lines;
  lines.err = errors[1];

  start_ = Clock::now();
  if (line_ == Line::kTerminal) {
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = kRows;
    // Keys meant to be waiting are typed while the child waits on `go`.
    int go[2] = {-1, -1};
    if (!options.waiting.empty() && pipe2(go, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ == 0) {
      char ready;
      if (go[0] >= 0 && read(go[0], &ready, 1) != 1) _exit(124);
      ConnectLines(lines);
      ExecProgram(folder, argv.data(), envp.data(), limits);
    }
    if (errors[1] >= 0) close(errors[1]);
    stderrFd_ = errors[0];
    if (pid_ < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    input_ = outputFd_ = master;
    if (go[1] >= 0) {
      EXPECT_TRUE(Type(options.waiting));
      EXPECT_EQ(write(go[1], "", 1), 1);
      close(go[0]);
      close(go[1]);
    }
    return;
  }

  // Each line has the test's end and the program's.
  int pipeIn[2] = {-1, -1};   // [1] the test writes, [0] the program reads
  int pipeOut[2] = {-1, -1};  // [1] the program writes, [0] the test reads
  int socket[2] = {-1, -1};   // [0] the test's, [1] the program's
  bool made = true;
  if (line_ == Line::kPipe || line_ == Line::kInheritedSocket) {
    made = pipe2(pipeIn, O_CLOEXEC) == 0 && pipe2(pipeOut, O_CLOEXEC) == 0;
    lines.in = pipeIn[0];
    lines.out = pipeOut[1];
    if (lines.err < 0) lines.err = pipeOut[1];
  }
  if (line_ == Line::kSocket || line_ == Line::kInheritedSocket) {
    made =
        made && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket) == 0;
  }
  if (line_ == Line::kTcp) made = made && ConnectOverTcp(options.tcpFrom, socket);
  if (line_ == Line::kSocket || line_ == Line::kTcp) {
    lines.in = lines.out = socket[1];
    if (lines.err < 0) lines.err = socket[1];
  }
  if (line_ == Line::kInheritedSocket) {
    lines.socket = socket[1];
    lines.socketAt = options.socketFd;
    if (made) {
      const ssize_t n = write(pipeIn[1], kStdinBait.data(), kStdinBait.size());
      made = n == static_cast<ssize_t>(kStdinBait.size());
    }
  }
  if (made && !options.waiting.empty()) {
    const int keys = line_ == Line::kPipe ? pipeIn[1] : socket[0];
    const ssize_t n = write(keys, options.waiting.data(), options.waiting.size());
    made = n == static_cast<ssize_t>(options.waiting.size());
  }
  if (!made) {
    ADD_FAILURE() << "pipe, socket pair or connection: " << std::strerror(errno);
    for (int fd : {pipeIn[0], pipeIn[1], pipeOut[0], pipeOut[1], socket[0],
                   socket[1], errors[0], errors[1]}) {
      if (fd >= 0) close(fd);
    }
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // No controlling terminal, as for a door on a board's socket.
    setsid();
    ConnectLines(lines);
    ExecProgram(folder, argv.data(), envp.data(), limits);
  }
  for (int fd : {pipeIn[0], pipeOut[1], socket[1], errors[1]}) {
    if (fd >= 0) close(fd);
  }
  stderrFd_ = errors[0];
  if (line_ == Line::kPipe) {
    input_ = pipeIn[1];
    outputFd_ = pipeOut[0];
  } else {
    input_ = outputFd_ = socket[0];
    stdinFd_ = pipeIn[1];
    stdoutFd_ = pipeOut[0];
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    HangUp();
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(input_);
  CloseFd(outputFd_);
  CloseFd(stdinFd_);
  CloseFd(stdoutFd_);
  CloseFd(stderrFd_);
  if (!copyFolder_.empty()) {
    unlink((copyFolder_ + "/quipwall").c_str());
    rmdir(copyFolder_.c_str());
  }
}

void PtySession::CloseFd(int& fd) {
  if (fd < 0) return;
  const int closing = fd;
  close(closing);
  // On a terminal both names stand for the one master.
  if (input_ == closing) input_ = -1;
  if (outputFd_ == closing) outputFd_ = -1;
  fd = -1;
}

bool PtySession::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    const ssize_t n = write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PtySession::ReadSome(Clock::time_point deadline) {
  if (outputFd_ < 0) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    pollfd ready{outputFd_, POLLIN, 0};
    const int timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    const int n = poll(&ready, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // nothing within the deadline; still open
    char chunk[4096];
    const ssize_t got = read(outputFd_, chunk, sizeof chunk);
    if (got > 0) {
      output_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file on a pipe or socket; EIO on a master whose terminal has
    // no users. A terminal's master stays open so that its modes can still
    // be read.
    if (line_ != Line::kTerminal) CloseFd(outputFd_);
    return false;
  }
}

bool PtySession::WaitForOutput(std::string_view needle,
                               std::chrono::milliseconds timeout,
                               std::size_t from) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (output_.size() >= from &&
        output_.find(needle, from) != std::string::npos) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    if (!ReadSome(deadline)) {
      return output_.size() >= from &&
             output_.find(needle, from) != std::string::npos;
    }
  }
}

void PtySession::CloseInput() {
  if (line_ == Line::kTerminal) {
    HangUp();
    return;
  }
  if (line_ == Line::kPipe) {
    CloseFd(input_);
  } else if (input_ >= 0) {
    shutdown(input_, SHUT_WR);  // the one socket still carries the output
  }
}

void PtySession::HangUp() {
  CloseFd(input_);
  CloseFd(outputFd_);
}

void PtySession::Signal(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

bool PtySession::TerminalIsCooked() const {
  termios modes{};
  if (line_ != Line::kTerminal || outputFd_ < 0 ||
      tcgetattr(outputFd_, &modes) != 0) {
    ADD_FAILURE() << "no terminal to ask";
    return false;
  }
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

void PtySession::CookTerminal() {
  termios modes{};
  if (line_ != Line::kTerminal || outputFd_ < 0 ||
      tcgetattr(outputFd_, &modes) != 0) {
    ADD_FAILURE() << "no terminal to cook";
    return;
  }
  modes.c_iflag |= ICRNL;
  modes.c_oflag |= OPOST;
  modes.c_lflag |= ICANON | ECHO | ISIG;
  EXPECT_EQ(tcsetattr(outputFd_, TCSANOW, &modes), 0);
}

bool PtySession::WaitUntilStopped(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (pid_ > 0 && !reaped_) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG) != 0) {
      return false;
    }
    if (info.si_pid == pid_) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

namespace {

// The program's side of the terminal, opened anew: it shares the queues
// (keys waiting, output not yet read) but not the program's open flags.
int OpenProgramsTerminal(int master) {
  const char* name = master >= 0 ? ptsname(master) : nullptr;
  return name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                         : -1;
}

}  // namespace

bool PtySession::FillOutput() {
  const int terminal =
      line_ == Line::kTerminal ? OpenProgramsTerminal(outputFd_) : -1;
  if (terminal < 0) {
    ADD_FAILURE() << "no terminal to fill";
    return false;
  }
  // The kernel moves what was written on to the reading side's own buffer
  // a little later, which makes room again: full is when a pass after a
  // pause finds none.
  static const char kFiller[4096] = {};
  bool full = false;
  for (bool wrote = true; wrote;) {
    wrote = false;
    ssize_t n;
    while ((n = write(terminal, kFiller, sizeof kFiller)) > 0 ||
           (n < 0 && errno == EINTR)) {
      wrote = wrote || n > 0;
    }
    full = n < 0 && errno == EAGAIN;
    if (!full) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(terminal);
  return full;
}

bool PtySession::WaitUntilKeysRead(std::chrono::milliseconds timeout) {
  const int terminal =
      line_ == Line::kTerminal ? OpenProgramsTerminal(outputFd_) : -1;
  if (terminal < 0) {
    ADD_FAILURE() << "no terminal to ask";
    return false;
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  bool read = false;
  for (;;) {
    int waiting = 0;
    read = ioctl(terminal, TIOCINQ, &waiting) == 0 && waiting == 0;
    if (read || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(terminal);
  return read;
}

std::size_t PtySession::StdinUnread() const {
  int unread = 0;
  if (stdinFd_ < 0 || ioctl(stdinFd_, FIONREAD, &unread) != 0) {
    ADD_FAILURE() << "no stdin pipe to ask";
    return 0;
  }
  return static_cast<std::size_t>(unread);
}

std::string PtySession::StdoutWritten() {
  std::string written;
  if (stdoutFd_ < 0) {
    ADD_FAILURE() << "no stdout pipe to read";
    return written;
  }
  for (;;) {
    pollfd ready{stdoutFd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return written;
    char chunk[4096];
    const ssize_t got = read(stdoutFd_, chunk, sizeof chunk);
    if (got <= 0) return written;
    written.append(chunk, static_cast<std::size_t>(got));
  }
}

ExitReport PtySession::Wait(std::chrono::milliseconds timeout) {
  ExitReport report;
  if (pid_ <= 0) return report;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && ReadSome(deadline)) {
  }

  int status = 0;
  rusage usage{};
  pid_t done = 0;
  for (;;) {
    done = wait4(pid_, &status, WNOHANG, &usage);
    if (done != 0 || Clock::now() >= deadline) break;
    // The output side may close before the program is gone (a pipe the
    // program closed early, a hung-up terminal): poll the exit briefly.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (done == 0) {
    kill(pid_, SIGKILL);
    wait4(pid_, &status, 0, &usage);
  } else {
    report.finished = done == pid_;
  }
  reaped_ = true;
  report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - start_);
  report.cpu = Millis(usage.ru_utime) + Millis(usage.ru_stime);
  if (WIFEXITED(status)) {
    report.exited = true;
    report.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    report.signal = WTERMSIG(status);
  }
  // What was left in the line after the end still belongs to the run.
  if (outputFd_ >= 0) ReadSome(Clock::now());
  report.output = output_;
  // The program is gone, and with it every writer of the pipe.
  char chunk[4096];
  for (ssize_t got;
       stderrFd_ >= 0 && (got = read(stderrFd_, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    report.errors.append(chunk, static_cast<std::size_t>(got));
  }
  return report;
}
