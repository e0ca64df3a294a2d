#include "line/raw_terminal.h"

// tcsetattr is async-signal-safe, for RestoreNow.
#include <signal.h>
#include <termios.h>

namespace {

// What the signal paths may touch. All zero at start, so that they share
// the zeroed pages the run touches anyway.
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t continued = 0;
int rawFd = 0;  // meant only while rawActive
termios savedModes;
termios rawModes;

// Raw as cfmakeraw makes it, each read returning as soon as one byte has
// come.
termios Raw(termios modes) {
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool Set(int fd, const termios& modes) {
  return tcsetattr(fd, TCSANOW, &modes) == 0;
}

}  // namespace

bool RawTerminal::Enter(int fd) {
  termios saved{};
  // Fails with ENOTTY on anything but a terminal: no isatty needed.
  if (tcgetattr(fd, &saved) != 0) return false;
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

void RawTerminal::Refresh() {
  if (!continued) return;
  continued = 0;
  if (rawActive) Set(rawFd, rawModes);
}

void RawTerminal::OnContinue(int) { continued = 1; }

void RawTerminal::RestoreNow() {
  if (rawActive) Set(rawFd, savedModes);
}
