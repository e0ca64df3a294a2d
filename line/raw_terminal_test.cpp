#include "line/raw_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool Cooked(int fd) {
  termios modes{};
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
         (modes.c_lflag & ECHO) != 0;
}

TEST(RawTerminal, IsRawForTheRunAgainAfterAStopAndGivenBackAtTheEnd) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios shell{};
  ASSERT_EQ(tcgetattr(terminal, &shell), 0);
  ASSERT_TRUE(RawTerminal::Enter(terminal));
  EXPECT_FALSE(Cooked(terminal));
  // Stopped, the door's terminal gets a shell's modes: only a SIGCONT
  // makes the next look put raw mode back.
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &shell), 0);
  EXPECT_FALSE(RawTerminal::Refresh());
  EXPECT_TRUE(Cooked(terminal));
  RawTerminal::OnContinue(SIGCONT);
  EXPECT_TRUE(RawTerminal::Refresh()) << "the continue was not told";
  EXPECT_FALSE(Cooked(terminal));
  EXPECT_FALSE(RawTerminal::Refresh()) << "told of one continue twice";
  RawTerminal::Restore();
  EXPECT_TRUE(Cooked(terminal)) << "the terminal was left raw";
  // Given back once, it stays as it is given back.
  RawTerminal::Restore();
  RawTerminal::OnContinue(SIGCONT);
  RawTerminal::Refresh();
  EXPECT_TRUE(Cooked(terminal));

  // Anything but a terminal is left alone.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(RawTerminal::Enter(pipeEnds[0]));
  for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1]}) close(fd);
}

}  // namespace
