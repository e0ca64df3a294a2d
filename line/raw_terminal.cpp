#include "line/raw_terminal.h"

// The kernel's own terminal modes, set and read with one ioctl each: the C
// library's tcsetattr reads the modes before and after it sets them, three
// calls where one does. These calls are async-signal-safe, for RestoreNow.
#include <asm/termbits.h>
#include <signal.h>
#include <sys/ioctl.h>

namespace {

// What the signal paths may touch. All zero at start, so that they share
// the zeroed pages the run touches anyway.
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t continued = 0;
int rawFd = 0;  // meant only while rawActive
termios savedModes;
termios rawModes;

// Raw as cfmakeraw makes it: no input processing, no echo, no line
// buffering, no signals from keys, no output processing, eight bits; and
// each read returns as soon as one byte has come.
termios Raw(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                          INLCR | IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool Set(int fd, const termios& modes) {
  return ioctl(fd, TCSETS, &modes) == 0;
}

}  // namespace

bool RawTerminal::Enter(int fd) {
  termios saved{};
  // Fails with ENOTTY on anything but a terminal: no isatty needed.
  if (ioctl(fd, TCGETS, &saved) != 0) return false;
  savedModes = saved;
  rawModes = Raw(saved);
  rawFd = fd;
  rawActive = 1;
  if (!Set(fd, rawModes)) {
    rawActive = 0;
    return false;
  }
  return true;
}

void RawTerminal::Restore() {
  if (!rawActive) return;
  Set(rawFd, savedModes);
  rawActive = 0;
}

bool RawTerminal::Refresh() {
  if (!continued) return false;
  continued = 0;
  if (rawActive) Set(rawFd, rawModes);
  return true;
}

void RawTerminal::OnContinue(int) { continued = 1; }

void RawTerminal::RestoreNow() {
  if (rawActive) Set(rawFd, savedModes);
}
