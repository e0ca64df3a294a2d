#include "line/raw_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the signal paths may touch.
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t continued = 0;
int rawFd = -1;
termios savedModes;
termios rawModes;

}  // namespace

bool RawTerminal::Enter(int fd) {
  termios saved{};
  // Fails with ENOTTY on anything but a terminal: no isatty needed.
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  savedModes = saved;
  rawModes = raw;
  rawFd = fd;
  rawActive = 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    rawActive = 0;
    return false;
  }
  return true;
}

void RawTerminal::Restore() {
  if (!rawActive) return;
  tcsetattr(rawFd, TCSANOW, &savedModes);
  rawActive = 0;
}

void RawTerminal::Refresh() {
  if (!continued) return;
  continued = 0;
  if (rawActive) tcsetattr(rawFd, TCSANOW, &rawModes);
}

void RawTerminal::OnContinue(int) { continued = 1; }

void RawTerminal::RestoreNow() {
  if (rawActive) tcsetattr(rawFd, TCSANOW, &savedModes);
}
