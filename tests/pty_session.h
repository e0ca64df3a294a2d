#pragma once

// End-to-end support: the real program run for one caller, as a board or a
// sysop's terminal would run it, driven and watched from the test.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

/// How the caller's line reaches the program.
enum class Line {
  kTerminal,  ///< a pseudo-terminal of 80 columns and 25 rows
  kPipe,      ///< plain pipes for stdin and stdout, no terminal at all
  kSocket,    ///< stdin and stdout one end of a socket pair, as inetd does it
  /// stdin and stdout a TCP connection accepted on 127.0.0.1, as inetd
  /// accepts a caller's; the test's end is a client bound to `tcpFrom`.
  kTcp,
  /// One end of a socket pair at descriptor `socketFd`, as a board passes it
  /// in DOOR32.SYS; stdin holds kStdinBait and stdout is a pipe, both for the
  /// program to leave alone. No terminal either way.
  kInheritedSocket,
};

/// What to start and where.
struct SessionOptions {
  std::string folder;  ///< the working directory: the board folder
  std::vector<std::string>
      environment;  ///< "NAME=value" lines, the whole environment
  Line line = Line::kTerminal;
  long fileSizeLimit = -1;  ///< bytes any file it writes may grow to; -1: no limit
  bool unprivileged = false;  ///< run as the user "nobody", as an ordinary door
  std::vector<std::string> arguments;  ///< passed after the program's name
  int socketFd = 5;  ///< where kInheritedSocket puts the socket; above 2
  /// The address of the loopback range kTcp's caller calls from.
  std::string tcpFrom = "127.0.0.1";
  /// stderr on a pipe of its own, read into ExitReport::errors; otherwise it
  /// shares the line (or, for kInheritedSocket, stdout's pipe).
  bool captureStderr = false;
  /// A command the program is run under (its path first), e.g. strace and
  /// its flags; leak checks are then off.
  std::vector<std::string> wrapper;
  /// Keys already waiting on the line when the program starts, as a board
  /// leaves them (the LF of the Enter that chose the door).
  std::string waiting;
};

/// How a run ended.
struct ExitReport {
  bool finished = false;  ///< false when the deadline passed first (the program
                          ///< was then killed)
  bool exited = false;    ///< ended by exit(); `code` holds its status
  int code = -1;
  int signal = 0;  ///< the signal that ended it, if one did
  std::chrono::milliseconds elapsed{};  ///< from start to end
  std::chrono::milliseconds cpu{};      ///< user plus system time it used
  std::string output;                   ///< every byte it wrote, raw
  std::string errors;  ///< what it wrote to stderr, when that was captured
};

/// The environment of a run: the given locale for LANG and LC_ALL, plus the
/// sanitizer settings of this test run so that an instrumented program
/// reports the same way.
std::vector<std::string> LocaleEnvironment(const std::string& locale);

/// One run of the program under test, started in the constructor. The
/// destructor kills and reaps it if the test did not wait for it.
class PtySession {
 public:
  using Clock = std::chrono::steady_clock;

  /// What kInheritedSocket puts on stdin for the program not to read.
  static constexpr std::string_view kStdinBait = "y\rbait\rbait\r";

  /// Starts the program as `options` say. Fails the test (and leaves
  /// `started()` false) when that is not possible.
  explicit PtySession(const SessionOptions& options);
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();

  /// True when the program is running or has run.
  bool started() const { return pid_ > 0; }

  /// Sends `bytes` as the caller's keys; false if the line is gone.
  bool Type(std::string_view bytes);

  /// Reads what the program writes until `needle` appears after byte offset
  /// `from` of the output, or `timeout` passes; true when it appeared.
  bool WaitForOutput(std::string_view needle, std::chrono::milliseconds timeout,
                     std::size_t from = 0);

  /// Every byte written so far, raw.
  const std::string& output() const { return output_; }

  /// Ends the caller's input (end of file). On a pipe it closes the write end;
  /// on a terminal, where that is a hang-up, it is HangUp().
  void CloseInput();

  /// Drops the line: closes the terminal's master side, which hangs up the
  /// program's terminal (SIGHUP, then errors on reads and writes). On a pipe
  /// it closes both ends.
  void HangUp();

  /// Sends `signal` to the program.
  void Signal(int signal);

  /// True when the terminal is in the mode a shell left it in (canonical
  /// input, echo), false when raw; only for a terminal that is still open.
  bool TerminalIsCooked() const;

  /// Puts the terminal in a shell's modes, as a shell does when the program
  /// it runs is stopped; only for a terminal that is still open.
  void CookTerminal();

  /// Waits until the program has stopped (SIGSTOP), at most `timeout`;
  /// false when it did not.
  bool WaitUntilStopped(std::chrono::milliseconds timeout);

  /// Fills the terminal's output until it takes no more, as a caller who
  /// stops reading leaves it: the program's next write finds no room. What
  /// fills it is read with the rest later. False when it cannot.
  bool FillOutput();

  /// Waits until the program has read every key typed so far, at most
  /// `timeout`; false when it did not. Only for a terminal.
  bool WaitUntilKeysRead(std::chrono::milliseconds timeout);

  /// For kInheritedSocket: how much of kStdinBait is still unread.
  std::size_t StdinUnread() const;

  /// For kInheritedSocket: what the program wrote to stdout so far.
  std::string StdoutWritten();

  /// Reads everything until the program ends and reaps it. After `timeout`
  /// it is killed and the report says it did not finish.
  ExitReport Wait(std::chrono::milliseconds timeout);

 private:
  // Moves what is ready into output_, waiting until `deadline` for the first
  // bytes; false once the program's side is closed for good.
  bool ReadSome(Clock::time_point deadline);
  void CloseFd(int& fd);

  pid_t pid_ = -1;
  int input_ = -1;     // what the test writes to: pty master or stdin pipe
  int outputFd_ = -1;  // what the test reads from: pty master or stdout pipe
  // Under kInheritedSocket, the program's stdin and stdout, kept to check
  // that it left them alone; and stderr's pipe when it is captured.
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  Line line_ = Line::kTerminal;
  Clock::time_point start_;
  std::string output_;
  bool reaped_ = false;
  std::string copyFolder_;  // where an unprivileged run's program was copied
};
