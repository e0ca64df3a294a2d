#include "host/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

// The host ends a run by exiting, so each case runs it in a child on pipes.
struct ChildRun {
  int status = -1;
  double seconds = 0;
  std::string output;
};

// What a child run gets: its keys, its limits and its line.
struct HostRun {
  std::string input;
  bool closeInput = false;
  int idleSeconds = TerminalHost::kIdleSeconds;
  CallerLine line;
  bool socket = false;  // one socket both ways, as a board hands it over
};

template <typename Body>
ChildRun RunHost(const HostRun& setup, Body body) {
  // The child reads in[0] and writes out[1]; the test has the other ends.
  int in[2], out[2];
  if (setup.socket) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, in), 0);
    out[0] = dup(in[1]);
    out[1] = dup(in[0]);
  } else {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    close(in[1]);
    close(out[0]);
    TerminalHost host(in[0], out[1], "/nonexistent", setup.idleSeconds);
    host.Use(setup.line);
    host.Open();
    body(host);
    _exit(99);  // the body should never get here
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], setup.input.data(), setup.input.size()),
            static_cast<ssize_t>(setup.input.size()));
  if (setup.closeInput) {
    if (setup.socket) shutdown(in[1], SHUT_WR);
    close(in[1]);
  }
  ChildRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  waitpid(child, &run.status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  if (!setup.closeInput) close(in[1]);
  close(out[0]);
  return run;
}

template <typename Body>
ChildRun RunHost(const std::string& input, bool closeInput, int idleSeconds,
                 Body body) {
  HostRun setup;
  setup.input = input;
  setup.closeInput = closeInput;
  setup.idleSeconds = idleSeconds;
  return RunHost(setup, body);
}

TEST(TerminalHost, ACallerWhoPressesNoKeyIsTakenAsGone) {
  // The line stays open, but no key comes: the run ends by itself, quietly,
  // and telnet chatter is no key.
  const ChildRun run =
      RunHost("\xff\xf1\xff\xfb\x01", false, 1, [](TerminalHost& host) {
        host.PutText("\x1b[1;30maDD a LiNe ? ");
        host.AskYesNo(1);
        host.PutText("answered");
      });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_GE(run.seconds, 0.9);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_EQ(run.output, "\x1b[1;30maDD a LiNe ? ");
}

TEST(TerminalHost, EndOfInputEndsTheRunWithoutWritingMore) {
  const ChildRun run = RunHost("bo", true, 200, [](TerminalHost& host) {
    host.SetInputColour(6);
    char line[80];
    host.ReadLine(line, 11, 0x80);
    host.PutText("never %s", line);
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_EQ(run.output, "\x1b[0;33mbo");
}

TEST(TerminalHost, SendsTheModulesTextsAsAnsi) {
  const ChildRun run = RunHost("", true, 200, [](TerminalHost& host) {
    host.PutText("\f");
    host.MoveCursor(33, 10);
    host.PutText("\x1b[0;36m%s|", "100% %s");
    host.MoveCursor(3, 1);
    host.PutText("\x1b[1;34m%c|", "Quip");
    host.SetInputColour(14);
    host.EndModule();
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // The end gives back the terminal's own colours.
  EXPECT_EQ(run.output,
            "\x1b[2J\x1b[H"
            "\x1b[10;33H\x1b[0;36m100% %s|"
            "\x1b[1;3H\x1b[1;34mQ|\x1b[0m");
}

TEST(TerminalHost, TheCallersTimeRunningOutEndsTheRunAsAHangUp) {
  // Far longer than the time left: only that can end these runs so soon.
  constexpr int kLong = 60;
  const struct {
    const char* label;
    long long secondsLeft;
    std::string input;
    void (*body)(TerminalHost&);
    std::string output;  // all that is sent, nothing after the time is up
  } cases[] = {
      {"at the question", 1, "",
       [](TerminalHost& host) {
         host.PutText("aDD a LiNe ? ");
         host.AskYesNo(1);
         host.PutText("answered");
       },
       "aDD a LiNe ? "},
      {"while a line is typed", 1, "bo",
       [](TerminalHost& host) {
         host.SetInputColour(6);
         char line[80];
         host.ReadLine(line, 11, 0x80);
         host.PutText("saved %s", line);
       },
       "\x1b[0;33mbo"},
      {"in a pause", 1, "",
       [](TerminalHost& host) {
         host.PutText("fade");
         host.Sleep(kLong * 1000000);
         host.PutText("out");
         host.EndModule();
       },
       "fade"},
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
    ASSERT_TRUE(WIFEXITED(run.status)) << c.label;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.label;
    EXPECT_GE(run.seconds, 0.9 * static_cast<double>(c.secondsLeft)) << c.label;
    EXPECT_LT(run.seconds, kLong) << c.label;
    EXPECT_EQ(run.output, c.output) << c.label;
  }
}

TEST(TerminalHost, SpeaksTelnetOnASocketOnly) {
  using namespace std::string_literals;
  const std::string offer = "\xff\xfb\x01\xff\xfb\x03";
  const std::string binary = "\xff\xfb\x00\xff\xfd\x00"s;
  const struct {
    const char* label;
    bool socket;
    Charset charset;
    std::string output;
  } cases[] = {
      {"CP437 on a socket", true, Charset::kCp437,
       offer + binary + "\xfe\xff\xff|\xff\xff\xff\xff\x1b[0m"},
      {"UTF-8 on a socket", true, Charset::kUtf8,
       offer + "\xe2\x96\xa0\xc2\xa0|\xc2\xa0\xc2\xa0\x1b[0m"},
      {"CP437 on a pipe", false, Charset::kCp437, "\xfe\xff|\xff\xff\x1b[0m"},
  };
  for (const auto& c : cases) {
    HostRun setup;
    setup.socket = c.socket;
    setup.line.charset = c.charset;
    // The caller's answers come in and are no keys; the host never waits
    // for them.
    setup.input = "\xff\xfd\x01\xff\xfd\x03\xff\xfe\x00"s;
    setup.closeInput = true;
    const ChildRun run = RunHost(setup, [](TerminalHost& host) {
      host.PutText("\xfe\xff|%s", "\xff\xff");
      host.EndModule();
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << c.label;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.label;
    EXPECT_EQ(run.output, c.output) << c.label;
  }
}

}  // namespace
