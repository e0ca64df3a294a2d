#include "line/line_modes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "line/raw_terminal.h"
#include "line/run_signals.h"

namespace {

// What the crash path needs to give the line's flags back.
volatile sig_atomic_t flagsChanged = 0;
int flagsFd = -1;
int savedFlags = 0;

// Async-signal-safe: tcsetattr and fcntl are.
void GiveBack() {
  RawTerminal::RestoreNow();
  if (flagsChanged) fcntl(flagsFd, F_SETFL, savedFlags);
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

LineModes TakeLineModes(int in, int out) {
  InstallRunSignals(GiveBack);

  // A board's pipe or socket is read as it comes, with no terminal modes;
  // and a caller on a terminal is not on telnet, so a terminal needs no
  // look at what the output is.
  const bool terminal = RawTerminal::Enter(in);
  const bool socket = !terminal && IsSocket(out);

  // A write must never block, or a line that stops taking output would hold
  // the node for ever. A socket is written with MSG_DONTWAIT, which changes
  // nothing the board shares: a board that hands its socket over keeps it
  // open, and may well rely on its own flags. Anything else gets O_NONBLOCK,
  // which belongs to the open file description, shared with whoever passed
  // it on (the board, the sysop's shell) and, on a terminal, usually with
  // stdin too: so it is given back on every way out, as raw mode is, and
  // every read of ours follows a poll and takes EAGAIN in its stride.
  // Reopening the line instead would leave the shared description alone but
  // needs /proc, and works for neither sockets nor every kind of device.
  if (!socket) {
    const int flags = fcntl(out, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
      flagsFd = out;
      savedFlags = flags;
      flagsChanged = 1;
      if (fcntl(out, F_SETFL, flags | O_NONBLOCK) != 0) flagsChanged = 0;
    }
  }
  if (terminal) HandleSignal(SIGCONT, RawTerminal::OnContinue);
  return {terminal, socket};
}

void GiveBackLineModes(bool forGood) {
  RawTerminal::Restore();
  GiveBack();
  if (forGood) flagsChanged = 0;
}
