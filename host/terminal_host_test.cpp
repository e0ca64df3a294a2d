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
  bool flood = false;       // the input then goes on with NULs without end
  int signal = 0;           // sent once the host has sent its first bytes
  bool readOutput = true;   // false: nobody reads, the line stops taking it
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
};

// A stuck run is killed after this; never what a test checks.
constexpr double kSafetyNetSeconds = 60;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// The host ends a run by exiting, so each case runs it in a child. The test
// keeps the child's own end of the line open too, to see what the run left
// of it, so the child's end is told by its exit, not by the line closing.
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
  const double start = Now();
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    close(keys);
    close(screen);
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
    _exit(99);  // the body should never get here
  }
  if (setup.kind == Kind::kPipes) close(in);

  ChildRun run;
  bool answered = false;
  pid_t flooder = -1;
  rusage usage{};
  for (;;) {
    pollfd ready{screen, POLLIN, 0};
    if (setup.readOutput && poll(&ready, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(screen, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (!setup.readOutput) {
      usleep(20000);
    }
    if (!answered && !run.output.empty()) {
      answered = true;
      // A run that needs no keys may be gone already: then this fails.
      const ssize_t typed = write(keys, setup.input.data(), setup.input.size());
      static_cast<void>(typed);
      if (setup.signal != 0) kill(child, setup.signal);
      if (setup.flood && (flooder = fork()) == 0) {
        static const char kNuls[4096] = {};
        while (write(keys, kNuls, sizeof kNuls) > 0) {
        }
        _exit(0);
      }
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
  for (ssize_t n; setup.readOutput &&
                  (n = read(screen, buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  run.leftNonBlocking = (fcntl(out, F_GETFL) & O_NONBLOCK) != 0;
  termios modes{};
  run.leftRaw = setup.kind == Kind::kTerminal &&
                tcgetattr(out, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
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

TEST(TerminalHost, ACallerWhoPressesNoKeyIsTakenAsGone) {
  // The line stays open, but no key comes: the run ends by itself, quietly,
  // and telnet chatter is no key.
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
  EXPECT_EQ(run.output, "\xff\xfb\x01\xff\xfb\x03\x1b[1;30maDD a LiNe ? ");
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

}  // namespace
