#include "host/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "line/run_signals.h"

namespace {

using namespace std::string_literals;

// How the caller's line reaches the host.
enum class Kind { kPipes, kSocket, kTerminal };

// What a child run gets: its line, its keys, its limits.
struct HostRun {
  Kind kind = Kind::kPipes;
  // Sent once the host has sent its first bytes: what waits before the
  // first key read is dropped as a board's leftover.
  std::string input;
  bool closeInput = false;  // the input then ends
  // The input then goes on with NULs without end, with no pause after it:
  // what follows the answer is already flowing when it is dropped.
  bool flood = false;
  int signal = 0;           // sent once the host has sent its first bytes
  bool readOutput = true;   // false: nobody reads, the line stops taking it
  bool readAfterInput = true;  // false: nobody reads once the input is typed
  // Above 0: the input is typed a byte at a time, this long apart, as a
  // slow typist types.
  double keyGapSeconds = 0;
  // The line takes a page at a time: a longer write goes out in pieces.
  bool narrow = false;
  // Sent once the host has sent its first bytes, before anything else; once
  // the run has stopped, the terminal is taken as a shell takes it (its own
  // modes, blocking writes), then the run continued (SIGCONT) and, once raw
  // again, given the input.
  int stopBy = 0;
  int idleSeconds = CallerLine::kIdleSeconds;
  LineSetup line;
};

struct ChildRun {
  bool finished = false;  // false: still running at the safety net, killed
  int status = -1;
  double seconds = 0;     // from the start to the end
  double cpuSeconds = 0;  // user and system time the host used
  std::string output;
  bool leftNonBlocking = false;  // the line's flags as the run left them
  bool leftRaw = false;          // on a terminal: its modes as left
  // With `stopBy`: whether it stopped, and the terminal as it was meanwhile.
  bool stopped = false;
  bool stoppedNonBlocking = false;
  bool stoppedRaw = false;
};

// A stuck run is killed after this; never what a test checks.
constexpr double kSafetyNetSeconds = 60;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

bool IsRaw(int terminal) {
  termios modes{};
  return tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

bool IsNonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Stops the run with `stopBy`, notes the terminal `line` as the stopped run
// left it, takes it as a shell does (`shell`'s modes, blocking writes) and
// continues the run; returns once it is raw again. False when the run
// never stopped or never took the terminal back.
bool StopAndContinue(pid_t child, int stopBy, int line, const termios& shell,
                     ChildRun& run) {
  kill(child, stopBy);
  const double until = Now() + kSafetyNetSeconds;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info,
               WSTOPPED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (info.si_pid == child && info.si_code != CLD_STOPPED) return false;
    if (info.si_pid == child) break;
    if (Now() > until) return false;
    usleep(2000);
  }
  siginfo_t reaped{};
  waitid(P_PID, static_cast<id_t>(child), &reaped, WSTOPPED);
  run.stopped = true;
  run.stoppedRaw = IsRaw(line);
  run.stoppedNonBlocking = IsNonBlocking(line);
  // As dash does when it takes the terminal back.
  tcsetattr(line, TCSANOW, &shell);
  fcntl(line, F_SETFL, fcntl(line, F_GETFL) & ~O_NONBLOCK);
  kill(child, SIGCONT);
  while (!IsRaw(line)) {
    if (Now() > until) return false;
    usleep(2000);
  }
  return true;
}

// Each case runs the host in a child, which ends once the body has ended
// its run as main does: by the signal that ended the run, if one did. The
// test keeps the child's own end of the line open too, to see what the run
// left of it, so the child's end is told by its exit, not by the line
// closing.
template <typename Body>
ChildRun RunHost(const HostRun& setup, Body body) {
  signal(SIGPIPE, SIG_IGN);
  // The child reads `in` and writes `out`; the test has `keys` and `screen`.
  int in = -1, out = -1, keys = -1, screen = -1;
  if (setup.kind == Kind::kPipes) {
    int input[2], output[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(output), 0);
    in = input[0], keys = input[1], out = output[1], screen = output[0];
  } else if (setup.kind == Kind::kSocket) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    in = out = pair[1];
    keys = pair[0];
    screen = dup(pair[0]);
  } else {
    int master = -1, terminal = -1;
    EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    in = out = terminal;
    keys = master;
    screen = dup(master);
  }
  if (setup.narrow && setup.kind == Kind::kPipes) {
    EXPECT_EQ(fcntl(out, F_SETPIPE_SZ, 4096), 4096);
  } else if (setup.narrow) {
    const int bytes = 4096;
    EXPECT_EQ(setsockopt(out, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
    EXPECT_EQ(setsockopt(keys, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), 0);
  }
  termios shell{};
  if (setup.kind == Kind::kTerminal) tcgetattr(out, &shell);
  const double start = Now();
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    close(keys);
    close(screen);
    // A group of its own under the test, in the test's session, is never
    // orphaned, which SIGTSTP would leave running, whatever ran the test.
    if (setup.stopBy != 0) setpgid(0, 0);
    // No settings file: every value empty.
    struct : SettingsReader {
      void Clear() override {}
      void Feed(const char*, std::size_t) override {}
      void Finish() override {}
      void Get(const char*, char* buffer, int) const override { buffer[0] = '\0'; }
    } settings;
    TerminalHost host(in, out, "/nonexistent", settings, setup.idleSeconds);
    host.Open(setup.line);
    body(host);
    if (!host.Ended()) _exit(99);  // every body ends its run
    if (const int signal = host.EndingSignal()) _exit(EndBySignal(signal));
    _exit(0);
  }
  if (setup.kind == Kind::kPipes) close(in);

  ChildRun run;
  bool answered = false;
  std::size_t typedSoFar = 0;
  double nextKeyAt = 0;
  pid_t flooder = -1;
  rusage usage{};
  for (;;) {
    const bool reading =
        setup.readOutput && (!answered || setup.readAfterInput);
    pollfd ready{screen, POLLIN, 0};
    if (reading && poll(&ready, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(screen, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (!reading) {
      usleep(20000);
    }
    if (answered && typedSoFar < setup.input.size() && Now() >= nextKeyAt) {
      if (write(keys, setup.input.data() + typedSoFar, 1) == 1) ++typedSoFar;
      nextKeyAt = Now() + setup.keyGapSeconds;
    }
    if (!answered && !run.output.empty()) {
      answered = true;
      if (setup.stopBy != 0 &&
          !StopAndContinue(child, setup.stopBy, out, shell, run)) {
        ADD_FAILURE() << "the run did not stop and go on";
      }
      // A run that needs no keys may be gone already: then this fails.
      if (setup.flood && (flooder = fork()) == 0) {
        static const char kNuls[4096] = {};
        if (write(keys, setup.input.data(), setup.input.size()) >= 0) {
          while (write(keys, kNuls, sizeof kNuls) > 0) {
          }
        }
        _exit(0);
      }
      if (setup.keyGapSeconds == 0 && !setup.flood) {
        const ssize_t typed =
            write(keys, setup.input.data(), setup.input.size());
        typedSoFar = setup.input.size();
        static_cast<void>(typed);
      }
      if (setup.signal != 0) kill(child, setup.signal);
      if (setup.closeInput) {
        if (setup.kind == Kind::kSocket) shutdown(keys, SHUT_WR);
        close(keys);
        keys = -1;
      }
    }
    int status = 0;
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      run.finished = true;
      run.status = status;
      break;
    }
    if (Now() - start > kSafetyNetSeconds) {
      kill(child, SIGKILL);
      waitpid(child, &run.status, 0);
      break;
    }
  }
  run.seconds = Now() - start;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec +
                                       usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec +
                                       usage.ru_stime.tv_usec) / 1e6;
  // What was left in the line after the end still belongs to the run.
  fcntl(screen, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; setup.readOutput && setup.readAfterInput &&
                  (n = read(screen, buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  run.leftNonBlocking = IsNonBlocking(out);
  run.leftRaw = setup.kind == Kind::kTerminal && IsRaw(out);
  if (flooder > 0) {
    kill(flooder, SIGKILL);
    waitpid(flooder, nullptr, 0);
  }
  for (int fd : {out, keys, screen}) {
    if (fd >= 0) close(fd);  // `in` is gone with the child, or is `out`
  }
  return run;
}

void ExpectHangUp(const ChildRun& run, const char* label) {
  EXPECT_TRUE(run.finished) << label << ": still running";
  ASSERT_TRUE(WIFEXITED(run.status)) << label;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << label;
}

TEST(TerminalHost, ACallerWhoPressesNoKeyIsLetGoWithTheColoursGivenBack) {
  // The line stays open, but no key comes: the run ends by itself, and
  // telnet chatter is no key. The caller may still be there.
  HostRun setup;
  setup.kind = Kind::kSocket;
  setup.line.charset = Charset::kUtf8;
  setup.input = "\xff\xf1\xff\xfb\x01";
  setup.idleSeconds = 1;
  const ChildRun run = RunHost(setup, [](TerminalHost& host) {
    host.PutText("\x1b[1;30maDD a LiNe ? ");
    host.AskYesNo(1);
    host.PutText("answered");
  });
  ExpectHangUp(run, "idle");
  EXPECT_GE(run.seconds, 0.9);
  EXPECT_EQ(run.output,
            "\xff\xfb\x01\xff\xfb\x03\x1b[1;30maDD a LiNe ? \x1b[0m");
}

TEST(TerminalHost, EndOfInputEndsTheRunWithoutWritingMore) {
  HostRun setup;
  setup.input = "bo";
  setup.closeInput = true;
  const ChildRun run = RunHost(setup, [](TerminalHost& host) {
    host.SetInputColour(6);
    char line[80];
    host.ReadLine(line, 11, 0x80);
    host.PutText("never %s", line);
  });
  ExpectHangUp(run, "end of input");
  EXPECT_EQ(run.output, "\x1b[0;33mbo");
}

TEST(TerminalHost, SendsTheModulesTextsAsAnsi) {
  HostRun setup;
  setup.input = "ok\r";
  const ChildRun run = RunHost(setup, [](TerminalHost& host) {
    host.PutText("\f");
    host.MoveCursor(33, 10);
    host.PutText("\x1b[0;36m%s|", "100% %s");
    host.MoveCursor(3, 1);
    host.PutText("\x1b[1;34m%c|", "Quip");
    host.SetInputColour(14);
    char line[80];
    host.ReadLine(line, 11, 0x80);
    host.EndModule();
  });
  ExpectHangUp(run, "texts");
  // The input is echoed in bright brown; the end gives back the terminal's
  // own colours.
  EXPECT_EQ(run.output,
            "\x1b[2J\x1b[H"
            "\x1b[10;33H\x1b[0;36m100% %s|"
            "\x1b[1;3H\x1b[1;34mQ|"
            "\x1b[1;33mok\x1b[0m");
}

TEST(TerminalHost, TheCallersTimeRunningOutEndsTheRunWithTheColoursGivenBack) {
  // Far longer than the time left: only that can end these runs so soon.
  constexpr int kLong = 60;
  const struct {
    const char* label;
    long long secondsLeft;
    std::string input;
    void (*body)(TerminalHost&);
    std::string output;  // all that is sent; the caller is still on line
  } cases[] = {
      {"at the question", 1, "",
       [](TerminalHost& host) {
         host.PutText("aDD a LiNe ? ");
         host.AskYesNo(1);
         host.PutText("answered");
       },
       "aDD a LiNe ? \x1b[0m"},
      {"while a line is typed", 1, "bo",
       [](TerminalHost& host) {
         host.SetInputColour(6);
         char line[80];
         host.ReadLine(line, 11, 0x80);
         host.PutText("saved %s", line);
       },
       "\x1b[0;33mbo\x1b[0m"},
      {"in a pause", 1, "",
       [](TerminalHost& host) {
         host.PutText("fade");
         host.Sleep(kLong * 1000000);
         host.PutText("out");
         host.EndModule();
       },
       "fade\x1b[0m"},
      // Nothing was drawn, so there is nothing to give back.
      {"none left at the start", 0, "",
       [](TerminalHost& host) {
         host.PutText("never");
         host.Sleep(kLong * 1000000);
       },
       ""},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.input = c.input;
    setup.idleSeconds = kLong;
    setup.line.secondsLeft = c.secondsLeft;
    const ChildRun run = RunHost(setup, c.body);
    ExpectHangUp(run, c.label);
    EXPECT_GE(run.seconds, 0.9 * static_cast<double>(c.secondsLeft)) << c.label;
    EXPECT_EQ(run.output, c.output) << c.label;
  }
}

TEST(TerminalHost, EveryCallAfterTheRunsEndReturnsAtOnceWithNothingSent) {
  // However the run ends, the body goes on as the wall would: it draws,
  // asks and reads again, and none of that reaches the line or waits. The
  // caller still on line gets the colours given back; a gone one nothing.
  constexpr int kLong = 60;
  const struct {
    const char* label;
    std::string input;
    bool closeInput;
    int signal;
    int idleSeconds;
    long long secondsLeft;
    std::string output;
    int endingSignal;  // what the run tells the process to end by
  } cases[] = {
      {"the closing screen's end", "n", false, 0, kLong,
       CallerLine::kNoTimeLimit, "q No\x1b[0m", 0},
      {"the end of input", "", true, 0, kLong, CallerLine::kNoTimeLimit, "q ",
       0},
      {"SIGHUP", "", false, SIGHUP, kLong, CallerLine::kNoTimeLimit, "q ", 0},
      {"the idle limit", "", false, 0, 1, CallerLine::kNoTimeLimit,
       "q \x1b[0m", 0},
      {"the time running out", "", false, 0, kLong, 1, "q \x1b[0m", 0},
      {"SIGTERM", "", false, SIGTERM, kLong, CallerLine::kNoTimeLimit,
       "q \x1b[0m", SIGTERM},
      {"SIGINT", "", false, SIGINT, kLong, CallerLine::kNoTimeLimit,
       "q \x1b[0m", SIGINT},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.input = c.input;
    setup.closeInput = c.closeInput;
    setup.signal = c.signal;
    setup.idleSeconds = c.idleSeconds;
    setup.line.secondsLeft = c.secondsLeft;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("q ");
      if (host.AskYesNo(1) == 0) host.EndModule();
      EXPECT_TRUE(host.Ended());
      host.PutText("\f");
      host.ShowScreenFile(5, "/dev/zero");
      host.MoveCursor(1, 1);
      host.PutText("after %s", "the end");
      host.Sleep(10 * kLong * 1000000);  // far past the safety net
      char line[80] = "x";
      host.ReadLine(line, 11, 0x80);
      EXPECT_STREQ(line, "");
      EXPECT_EQ(host.AskYesNo(1), 0);
      host.EndModule();
    });
    EXPECT_TRUE(run.finished) << c.label << ": a call waited";
    EXPECT_EQ(run.output, c.output) << c.label;
    if (c.endingSignal == 0) {
      ExpectHangUp(run, c.label);
    } else {
      EXPECT_TRUE(WIFSIGNALED(run.status) &&
                  WTERMSIG(run.status) == c.endingSignal)
          << c.label;
    }
  }
}

TEST(TerminalHost, ASeldomEndingSignalIsHeardOnceTheRunFirstWaits) {
  // Raised in the middle of the drawing, before any wait: SIGTERM is heard
  // at the next look, the rest of the screen dropped; a seldom one is held
  // back until the run first waits (or ends), so the screen goes out whole
  // first. Either way the colours are given back and the process ends by
  // that signal.
  const struct {
    const char* label;
    int signal;
    bool endsBeforeAnyWait;  // the module ends before the run waits once
    std::string output;
  } cases[] = {
      {"SIGTERM", SIGTERM, false, "\x1b[0m"},
      {"SIGUSR1", SIGUSR1, false, "qr\x1b[0m"},
      {"a real-time signal", SIGRTMIN + 1, false, "qr\x1b[0m"},
      {"SIGUSR1, and no wait", SIGUSR1, true, "qr\x1b[0m"},
  };
  for (const auto& c : cases) {
    HostRun setup;
    const int signal = c.signal;
    const bool endsBeforeAnyWait = c.endsBeforeAnyWait;
    const ChildRun run =
        RunHost(setup, [signal, endsBeforeAnyWait](TerminalHost& host) {
          host.PutText("q");
          raise(signal);
          host.PutText("r");
          if (!endsBeforeAnyWait) host.AskYesNo(1);
          host.EndModule();
        });
    EXPECT_TRUE(run.finished) << c.label;
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal)
        << c.label;
    EXPECT_EQ(run.output, c.output) << c.label;
  }
}

TEST(TerminalHost, SpeaksTelnetOnASocketOnly) {
  const std::string offer = "\xff\xfb\x01\xff\xfb\x03";
  const std::string binary = "\xff\xfb\x00\xff\xfd\x00"s;
  const struct {
    const char* label;
    Kind kind;
    Charset charset;
    std::string output;
  } cases[] = {
      {"CP437 on a socket", Kind::kSocket, Charset::kCp437,
       offer + binary + "\xfe\xff\xff|\xff\xff\xff\xff\x1b[0m"},
      {"UTF-8 on a socket", Kind::kSocket, Charset::kUtf8,
       offer + "\xe2\x96\xa0\xc2\xa0|\xc2\xa0\xc2\xa0\x1b[0m"},
      {"CP437 on a pipe", Kind::kPipes, Charset::kCp437,
       "\xfe\xff|\xff\xff\x1b[0m"},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.kind = c.kind;
    setup.line.charset = c.charset;
    // The caller's answers come in and are no keys; the host never waits
    // for them.
    setup.input = "\xff\xfd\x01\xff\xfd\x03\xff\xfe\x00"s;
    setup.closeInput = true;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("\xfe\xff|%s", "\xff\xff");
      host.EndModule();
    });
    ExpectHangUp(run, c.label);
    EXPECT_EQ(run.output, c.output) << c.label;
  }
}

TEST(TerminalHost, ALineThatStopsTakingOutputEndsTheRunAsAHangUp) {
  // Nobody reads the line (a board or client that stopped): once it is full,
  // no write can go on, and the idle limit ends the run.
  for (Kind kind : {Kind::kPipes, Kind::kSocket, Kind::kTerminal}) {
    const char* label = kind == Kind::kPipes    ? "pipes"
                        : kind == Kind::kSocket ? "socket"
                                                : "terminal";
    HostRun setup;
    setup.kind = kind;
    setup.readOutput = false;
    setup.idleSeconds = 1;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      const std::string screen(4096, 'x');
      for (int n = 0; n < 1024; ++n) host.PutText(screen.c_str());
      host.AskYesNo(1);
      host.PutText("answered");
    });
    ExpectHangUp(run, label);
    EXPECT_FALSE(run.leftNonBlocking) << label;
  }
}

TEST(TerminalHost, InputWithoutEndNeitherSpinsNorOutlastsTheIdleLimit) {
  // NULs without end are no key, from the question on or right after the
  // answer, where they are type-ahead to drop: the idle limit still ends
  // the run, and reading them leaves the CPU to others.
  const struct {
    const char* label;
    std::string first;  // typed before the flood
  } cases[] = {
      {"at the question", ""},
      {"after the answer", "y"},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.input = c.first;
    setup.flood = true;
    setup.idleSeconds = 1;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("aDD a LiNe ? ");
      host.AskYesNo(1);
      char line[80];
      host.ReadLine(line, 11, 0x80);
      host.PutText("never");
    });
    ExpectHangUp(run, c.label);
    // A loop at full speed takes about all of the run's time.
    EXPECT_LT(run.cpuSeconds, run.seconds / 4) << c.label;
    EXPECT_EQ(run.output.find("never"), std::string::npos) << c.label;
  }
}

TEST(TerminalHost, TheTerminalIsGivenBackHoweverTheRunEnds) {
  // Raw mode and the non-blocking writes belong to the run only: on a
  // terminal stdin and stdout share their flags with the sysop's shell.
  const struct {
    const char* label;
    std::string input;
    int signal;
    long long secondsLeft;
    int endedBy;  // the signal the run ends by; 0: status 0
  } cases[] = {
      {"the closing screen's end", "n", 0, CallerLine::kNoTimeLimit, 0},
      {"a hang-up", "", SIGHUP, CallerLine::kNoTimeLimit, 0},
      {"the time running out", "", 0, 1, 0},
      {"SIGTERM", "", SIGTERM, CallerLine::kNoTimeLimit, SIGTERM},
      {"a crash", "", SIGSEGV, CallerLine::kNoTimeLimit, SIGSEGV},
      // Every other signal that ends a process by default: a board's CPU
      // limit, timers, a user's signals, a power failure, real-time ones.
      {"SIGXCPU", "", SIGXCPU, CallerLine::kNoTimeLimit, SIGXCPU},
      {"SIGALRM", "", SIGALRM, CallerLine::kNoTimeLimit, SIGALRM},
      {"SIGUSR1", "", SIGUSR1, CallerLine::kNoTimeLimit, SIGUSR1},
      {"SIGUSR2", "", SIGUSR2, CallerLine::kNoTimeLimit, SIGUSR2},
      {"SIGPWR", "", SIGPWR, CallerLine::kNoTimeLimit, SIGPWR},
      {"SIGVTALRM", "", SIGVTALRM, CallerLine::kNoTimeLimit, SIGVTALRM},
      {"SIGPROF", "", SIGPROF, CallerLine::kNoTimeLimit, SIGPROF},
      {"SIGSYS", "", SIGSYS, CallerLine::kNoTimeLimit, SIGSYS},
      {"SIGTRAP", "", SIGTRAP, CallerLine::kNoTimeLimit, SIGTRAP},
      {"SIGIO", "", SIGIO, CallerLine::kNoTimeLimit, SIGIO},
      {"SIGSTKFLT", "", SIGSTKFLT, CallerLine::kNoTimeLimit, SIGSTKFLT},
      {"SIGRTMIN", "", SIGRTMIN, CallerLine::kNoTimeLimit, SIGRTMIN},
      {"SIGRTMAX", "", SIGRTMAX, CallerLine::kNoTimeLimit, SIGRTMAX},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.kind = Kind::kTerminal;
    setup.input = c.input;
    setup.signal = c.signal;
    setup.line.secondsLeft = c.secondsLeft;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("aDD a LiNe ? ");
      host.AskYesNo(1);
      host.EndModule();
    });
    EXPECT_TRUE(run.finished) << c.label;
    if (c.endedBy == 0) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
          << c.label;
    } else {
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.endedBy)
          << c.label;
    }
    EXPECT_FALSE(run.leftNonBlocking) << c.label;
    EXPECT_FALSE(run.leftRaw) << c.label;
  }
}

TEST(TerminalHost, AStoppedRunGivesTheTerminalBackAndTakesItAgainWhenContinued) {
  // A sysop runs the door from a shell and stops it: with SIGTSTP, the
  // shell gets its terminal back as it was; with SIGSTOP, which no handler
  // sees, the shell (dash) resets the modes and clears O_NONBLOCK itself.
  // Continued, the run is raw with writes that never block again, so a
  // caller who then stops reading cannot hold the node.
  const struct {
    const char* label;
    int stopBy;
    bool givenBack;  // while stopped, the terminal is the shell's
  } cases[] = {
      {"SIGTSTP", SIGTSTP, true},
      {"SIGSTOP", SIGSTOP, false},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.kind = Kind::kTerminal;
    setup.stopBy = c.stopBy;
    setup.input = "y";
    setup.readAfterInput = false;
    setup.idleSeconds = 1;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("aDD a LiNe ? ");
      host.AskYesNo(1);
      const std::string screen(4096, 'x');
      for (int n = 0; n < 1024; ++n) host.PutText(screen.c_str());
      host.AskYesNo(1);
    });
    EXPECT_TRUE(run.stopped) << c.label;
    if (c.givenBack) {
      EXPECT_FALSE(run.stoppedRaw) << c.label << ": the shell's terminal raw";
      EXPECT_FALSE(run.stoppedNonBlocking)
          << c.label << ": the shell's terminal non-blocking";
    }
    ExpectHangUp(run, c.label);
    EXPECT_FALSE(run.leftNonBlocking) << c.label;
    EXPECT_FALSE(run.leftRaw) << c.label;
  }
}

TEST(TerminalHost, EachKeyStartsTheIdleLimitAgain) {
  // A slow typist: each key well within the idle limit of the last, all of
  // them together well past it.
  HostRun setup;
  setup.input = "xxxxxxxxy";
  setup.keyGapSeconds = 0.5;
  setup.idleSeconds = 3;
  const ChildRun run = RunHost(setup, [](TerminalHost& host) {
    host.PutText("aDD a LiNe ? ");
    host.AskYesNo(1);
    host.PutText("answered");
    host.EndModule();
  });
  ExpectHangUp(run, "slow keys");
  EXPECT_EQ(run.output, "aDD a LiNe ? Yesanswered\x1b[0m");
}

TEST(TerminalHost, OutputTheLineTakesInPiecesArrivesWholeAndInOrder) {
  // A slow line (a telnet client far away) takes part of each write: what
  // is left goes next, never the head again.
  std::string screen;
  for (int n = 0; screen.size() < 64 * 1024; ++n) {
    screen += "line " + std::to_string(n) + " of a long screen|";
  }
  const struct {
    const char* label;
    Kind kind;
    std::string head;  // what the line speaks first
  } cases[] = {
      {"pipes", Kind::kPipes, ""},
      {"socket", Kind::kSocket, "\xff\xfb\x01\xff\xfb\x03"},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.kind = c.kind;
    setup.narrow = true;
    setup.line.charset = Charset::kUtf8;
    const ChildRun run = RunHost(setup, [&screen](TerminalHost& host) {
      host.PutText("%s", screen.c_str());
      host.EndModule();
    });
    ExpectHangUp(run, c.label);
    EXPECT_TRUE(run.output == c.head + screen + "\x1b[0m")
        << c.label << ": " << run.output.size() << " bytes where "
        << c.head.size() + screen.size() + 4 << " were sent";
  }
}

}  // namespace
