#include "host/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

template <typename Body>
ChildRun RunHost(const std::string& input, bool closeInput, int idleSeconds,
                 Body body) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    close(in[1]);
    close(out[0]);
    TerminalHost host(in[0], out[1], "/nonexistent", idleSeconds);
    host.Open();
    body(host);
    _exit(99);  // the body should never get here
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  if (closeInput) close(in[1]);
  ChildRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  waitpid(child, &run.status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  if (!closeInput) close(in[1]);
  close(out[0]);
  return run;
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
  EXPECT_EQ(run.output,
            "\x1b[2J\x1b[H"
            "\x1b[10;33H\x1b[0;36m100% %s|"
            "\x1b[1;3H\x1b[1;34mQ|");
}

}  // namespace
